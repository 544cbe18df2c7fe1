#include "tests/recording_sink_writer/watched_objects.h"

#include <map>

#include "tests/recording_sink_writer/call_log.h"

namespace recorder {
namespace {

std::map<const void*, std::string>& live() {
  static std::map<const void*, std::string> objects;
  return objects;
}
int quiet_depth = 0;

// The vtables as mfplat made them, for the hooks to forward to.
IMFAttributesVtbl attributes_calls;
IMFMediaTypeVtbl type_calls;
IMFMediaBufferVtbl buffer_calls;
IMFSampleVtbl sample_calls;

// A call on a watched object: recorded under the object's name unless the recorder makes it.
template <typename Call>
HRESULT watched(const void* object, const char* kind, const std::string& call, Call&& make_call) {
  if (quiet_depth > 0) return make_call();
  return recorded(object_name(object, kind) + "." + call, make_call);
}

// Release, with the object's last one logged.
template <auto& calls, typename Interface>
ULONG STDMETHODCALLTYPE counted_release(Interface* self) {
  const ULONG references = calls.Release(self);
  note_released(self, references);
  return references;
}

std::string packed(UINT64 value) {
  return std::to_string(value >> 32) + ":" + std::to_string(value & 0xFFFFFFFFu);
}

HRESULT STDMETHODCALLTYPE type_set_guid(IMFMediaType* self, REFGUID key, REFGUID value) {
  return watched(self, "type", "SetGUID " + guid_name(key) + " " + guid_name(value),
                 [&] { return type_calls.SetGUID(self, key, value); });
}
HRESULT STDMETHODCALLTYPE type_set_uint32(IMFMediaType* self, REFGUID key, UINT32 value) {
  return watched(self, "type", "SetUINT32 " + guid_name(key) + " " + std::to_string(value),
                 [&] { return type_calls.SetUINT32(self, key, value); });
}
HRESULT STDMETHODCALLTYPE type_set_uint64(IMFMediaType* self, REFGUID key, UINT64 value) {
  return watched(self, "type", "SetUINT64 " + guid_name(key) + " " + packed(value),
                 [&] { return type_calls.SetUINT64(self, key, value); });
}
HRESULT STDMETHODCALLTYPE buffer_lock(IMFMediaBuffer* self, BYTE** data, DWORD* max_length,
                                      DWORD* current_length) {
  const std::string asked = current_length != nullptr ? " with current length" : "";
  return watched(self, "buffer", "Lock" + asked,
                 [&] { return buffer_calls.Lock(self, data, max_length, current_length); });
}
HRESULT STDMETHODCALLTYPE buffer_unlock(IMFMediaBuffer* self) {
  return watched(self, "buffer", "Unlock", [&] { return buffer_calls.Unlock(self); });
}
HRESULT STDMETHODCALLTYPE buffer_set_current_length(IMFMediaBuffer* self, DWORD length) {
  return watched(self, "buffer", "SetCurrentLength " + std::to_string(length),
                 [&] { return buffer_calls.SetCurrentLength(self, length); });
}
HRESULT STDMETHODCALLTYPE sample_add_buffer(IMFSample* self, IMFMediaBuffer* buffer) {
  return watched(self, "sample", "AddBuffer " + object_name(buffer, "buffer"),
                 [&] { return sample_calls.AddBuffer(self, buffer); });
}
HRESULT STDMETHODCALLTYPE sample_set_time(IMFSample* self, LONGLONG time) {
  return watched(self, "sample", "SetSampleTime " + std::to_string(time),
                 [&] { return sample_calls.SetSampleTime(self, time); });
}
HRESULT STDMETHODCALLTYPE sample_set_duration(IMFSample* self, LONGLONG duration) {
  return watched(self, "sample", "SetSampleDuration " + std::to_string(duration),
                 [&] { return sample_calls.SetSampleDuration(self, duration); });
}
// Keeps a copy of the object's vtable as it was and edits the shared one in place.
template <typename Vtbl, typename Edit>
void hook(const Vtbl* shared, Vtbl& original, Edit&& edit) {
  original = *shared;
  Vtbl* writable = const_cast<Vtbl*>(shared);
  DWORD protection = 0;
  VirtualProtect(writable, sizeof(Vtbl), PAGE_READWRITE, &protection);
  edit(*writable);
  VirtualProtect(writable, sizeof(Vtbl), protection, &protection);
}

}  // namespace

void watch_media_objects(IMFAttributes* creation_attributes) {
  static bool watching = false;
  if (watching) return;
  watching = true;
  IMFMediaType* type = nullptr;
  IMFMediaBuffer* buffer = nullptr;
  IMFSample* sample = nullptr;
  if (FAILED(MFCreateMediaType(&type)) || FAILED(MFCreateMemoryBuffer(1, &buffer)) ||
      FAILED(MFCreateSample(&sample))) {
    log_line("recorder: mfplat's objects cannot be watched");
    return;
  }
  if (creation_attributes != nullptr) {
    hook(creation_attributes->lpVtbl, attributes_calls,
         [](IMFAttributesVtbl& v) { v.Release = counted_release<attributes_calls>; });
  }
  hook(type->lpVtbl, type_calls, [](IMFMediaTypeVtbl& v) {
    v.SetGUID = type_set_guid;
    v.SetUINT32 = type_set_uint32;
    v.SetUINT64 = type_set_uint64;
    v.Release = counted_release<type_calls>;
  });
  hook(buffer->lpVtbl, buffer_calls, [](IMFMediaBufferVtbl& v) {
    v.Lock = buffer_lock;
    v.Unlock = buffer_unlock;
    v.SetCurrentLength = buffer_set_current_length;
    v.Release = counted_release<buffer_calls>;
  });
  hook(sample->lpVtbl, sample_calls, [](IMFSampleVtbl& v) {
    v.AddBuffer = sample_add_buffer;
    v.SetSampleTime = sample_set_time;
    v.SetSampleDuration = sample_set_duration;
    v.Release = counted_release<sample_calls>;
  });
  // Never named, so their release goes unlogged.
  IMFSample_Release(sample);
  IMFMediaBuffer_Release(buffer);
  IMFMediaType_Release(type);
}

std::string object_name(const void* object, const char* kind) {
  static std::map<std::string, int> counts;
  auto found = live().find(object);
  if (found == live().end()) {
    found = live().emplace(object, kind + std::to_string(++counts[kind])).first;
  }
  return found->second;
}

void note_released(const void* object, ULONG references) {
  if (references != 0) return;
  const auto found = live().find(object);
  if (found == live().end()) return;
  log_line("free " + found->second);
  live().erase(found);
}

Quiet::Quiet() { ++quiet_depth; }
Quiet::~Quiet() { --quiet_depth; }

}  // namespace recorder
