#include "platform/media_types.h"

#include <algorithm>
#include <new>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct Attributes::State {
  using Value = std::variant<std::uint32_t, std::uint64_t, MediaGuid>;
  std::vector<std::pair<AttributeKey, Value>> values;

  Status set(AttributeKey key, Value value) {
    const auto found = std::ranges::find(values, key, &std::pair<AttributeKey, Value>::first);
    if (found != values.end()) {
      found->second = value;
    } else {
      values.emplace_back(key, value);
    }
    return kOk;
  }

  template <typename T>
  std::optional<T> get(AttributeKey key) const {
    const auto found = std::ranges::find(values, key, &std::pair<AttributeKey, Value>::first);
    if (found == values.end() || !std::holds_alternative<T>(found->second)) return std::nullopt;
    return std::get<T>(found->second);
  }
};

Attributes::Attributes(std::unique_ptr<State> state) : state_(std::move(state)) {}
Attributes::~Attributes() = default;

Status Attributes::set_uint32(AttributeKey key, std::uint32_t value) {
  return state_->set(key, value);
}
Status Attributes::set_uint64(AttributeKey key, std::uint64_t value) {
  return state_->set(key, value);
}
Status Attributes::set_guid(AttributeKey key, MediaGuid value) { return state_->set(key, value); }

std::optional<std::uint32_t> Attributes::uint32(AttributeKey key) const {
  return state_->get<std::uint32_t>(key);
}
std::optional<std::uint64_t> Attributes::uint64(AttributeKey key) const {
  return state_->get<std::uint64_t>(key);
}
std::optional<MediaGuid> Attributes::guid(AttributeKey key) const {
  return state_->get<MediaGuid>(key);
}

Status create_attributes(std::unique_ptr<Attributes>& attributes, std::uint32_t initial_size) {
  std::unique_ptr<Attributes::State> state(new (std::nothrow) Attributes::State());
  if (!state) return kOutOfMemory;
  state->values.reserve(initial_size);
  attributes.reset(new (std::nothrow) Attributes(std::move(state)));
  return attributes ? kOk : kOutOfMemory;
}

Status create_media_type(std::unique_ptr<MediaType>& type) {
  std::unique_ptr<Attributes::State> state(new (std::nothrow) Attributes::State());
  if (state) type.reset(new (std::nothrow) MediaType(std::move(state)));
  return type ? kOk : kOutOfMemory;
}

}  // namespace platform
