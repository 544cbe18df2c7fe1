#include "platform/media_types.h"

#include <algorithm>
#include <new>

namespace platform {

Status Attributes::set(AttributeKey key, Value value) {
  const auto found = std::ranges::find(values_, key, &std::pair<AttributeKey, Value>::first);
  if (found != values_.end()) {
    found->second = value;
  } else {
    values_.emplace_back(key, value);
  }
  return kOk;
}

template <typename T>
std::optional<T> Attributes::get(AttributeKey key) const {
  const auto found = std::ranges::find(values_, key, &std::pair<AttributeKey, Value>::first);
  if (found == values_.end() || !std::holds_alternative<T>(found->second)) return std::nullopt;
  return std::get<T>(found->second);
}

Status Attributes::set_uint32(AttributeKey key, std::uint32_t value) { return set(key, value); }
Status Attributes::set_uint64(AttributeKey key, std::uint64_t value) { return set(key, value); }
Status Attributes::set_guid(AttributeKey key, MediaGuid value) { return set(key, value); }

std::optional<std::uint32_t> Attributes::uint32(AttributeKey key) const {
  return get<std::uint32_t>(key);
}
std::optional<std::uint64_t> Attributes::uint64(AttributeKey key) const {
  return get<std::uint64_t>(key);
}
std::optional<MediaGuid> Attributes::guid(AttributeKey key) const { return get<MediaGuid>(key); }

Status create_attributes(std::unique_ptr<Attributes>& attributes, std::uint32_t initial_size) {
  attributes.reset(new (std::nothrow) Attributes(initial_size));
  return attributes ? kOk : kOutOfMemory;
}

Status create_media_type(std::unique_ptr<MediaType>& type) {
  type.reset(new (std::nothrow) MediaType());
  return type ? kOk : kOutOfMemory;
}

}  // namespace platform
