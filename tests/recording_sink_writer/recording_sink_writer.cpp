// A stand-in for Media Foundation's mfreadwrite.dll, for the Windows tests only: its
// MFCreateSinkWriterFromURL returns a sink writer that records every call the program makes
// (call_log.h), encodes nothing, and keeps no reference to what it is handed. Wine runs the real
// program with it in place of its own (WINEDLLOVERRIDES=mfreadwrite=n); media types, buffers and
// samples stay mfplat's.
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/recording_sink_writer/call_log.h"
#include "tests/recording_sink_writer/media_foundation_c.h"
#include "tests/recording_sink_writer/watched_objects.h"

namespace recorder {
namespace {

// Not the 0 that a writer's first stream gets, so that a caller that ignored AddStream's answer
// shows; a second stream (the sound) gets the next.
constexpr DWORD kStreamIndex = 1;
constexpr DWORD kMostStreams = 2;

// What the writer itself leaves at the output path: created where the framework's writer creates
// the file, completed by Finalize. The test reads it to see that the program left it alone.
constexpr char kCreated[] = "created by the sink writer\n";
constexpr char kFinalized[] = "finalized\n";

struct Writer {
  IMFSinkWriter iface;
  LONG references = 1;
  std::wstring url;
  DWORD streams = 0;
  bool has_input[kMostStreams] = {};
  bool writing = false;
  bool finalized = false;
};

Writer* writer_of(IMFSinkWriter* iface) { return reinterpret_cast<Writer*>(iface); }

std::string name_of(IMFSinkWriter* self) { return object_name(self, "writer"); }

bool append(const std::wstring& path, const std::string& text, DWORD disposition) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0 &&
      written == text.size();
  CloseHandle(file);
  return whole;
}

std::string file_text(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "missing";
  char bytes[256];
  DWORD read = 0;
  ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  return std::string(bytes, read) == kCreated ? "as created" : "changed";
}

// FNV-1a, 64 bits, in hexadecimal.
std::string checksum(const BYTE* data, DWORD length) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (DWORD i = 0; i < length; ++i) hash = (hash ^ data[i]) * 0x100000001B3u;
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(hash));
  return text;
}

// The sample as the writer takes it: its time, duration and the bytes of its one buffer.
std::string sample_text(IMFSample* sample) {
  const Quiet quiet;
  LONGLONG time = 0;
  LONGLONG duration = 0;
  DWORD buffers = 0;
  const bool timed = SUCCEEDED(IMFSample_GetSampleTime(sample, &time));
  const bool lasts = SUCCEEDED(IMFSample_GetSampleDuration(sample, &duration));
  IMFSample_GetBufferCount(sample, &buffers);
  std::string text = " time=" + (timed ? std::to_string(time) : "none") +
                     " duration=" + (lasts ? std::to_string(duration) : "none") +
                     " buffers=" + std::to_string(buffers);
  IMFMediaBuffer* buffer = nullptr;
  if (buffers == 0 || FAILED(IMFSample_GetBufferByIndex(sample, 0, &buffer))) return text;
  DWORD length = 0;
  IMFMediaBuffer_GetCurrentLength(buffer, &length);
  BYTE* data = nullptr;
  DWORD max_length = 0;
  if (SUCCEEDED(IMFMediaBuffer_Lock(buffer, &data, &max_length, nullptr))) {
    text += " length=" + std::to_string(length) + " fnv1a=" + checksum(data, length);
    IMFMediaBuffer_Unlock(buffer);
  }
  IMFMediaBuffer_Release(buffer);
  return text;
}

HRESULT STDMETHODCALLTYPE query_interface(IMFSinkWriter* self, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IMFSinkWriter)) return E_NOINTERFACE;
  IMFSinkWriter_AddRef(self);
  *object = self;
  return S_OK;
}

ULONG STDMETHODCALLTYPE add_ref(IMFSinkWriter* self) {
  return static_cast<ULONG>(InterlockedIncrement(&writer_of(self)->references));
}

ULONG STDMETHODCALLTYPE release(IMFSinkWriter* self) {
  const auto references = static_cast<ULONG>(InterlockedDecrement(&writer_of(self)->references));
  note_released(self, references);
  if (references == 0) delete writer_of(self);
  return references;
}

HRESULT STDMETHODCALLTYPE add_stream(IMFSinkWriter* self, IMFMediaType* type, DWORD* index) {
  Writer& writer = *writer_of(self);
  const std::string call = name_of(self) + ".AddStream " + object_name(type, "type") + " " +
                           attributes_text(reinterpret_cast<IMFAttributes*>(type));
  return recorded(call, [&]() -> HRESULT {
    if (index == nullptr) return E_POINTER;
    if (writer.streams == kMostStreams || writer.writing) return MF_E_INVALIDREQUEST;
    *index = kStreamIndex + writer.streams++;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE set_input_media_type(IMFSinkWriter* self, DWORD index, IMFMediaType* type,
                                               IMFAttributes* parameters) {
  Writer& writer = *writer_of(self);
  const std::string call = name_of(self) + ".SetInputMediaType " + std::to_string(index) + " " +
                           object_name(type, "type") + " " +
                           attributes_text(reinterpret_cast<IMFAttributes*>(type)) +
                           (parameters != nullptr ? " with parameters" : "");
  return recorded(call, [&]() -> HRESULT {
    if (index < kStreamIndex || index >= kStreamIndex + writer.streams) {
      return MF_E_INVALIDSTREAMNUMBER;
    }
    if (writer.writing) return MF_E_INVALIDREQUEST;
    writer.has_input[index - kStreamIndex] = true;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE begin_writing(IMFSinkWriter* self) {
  Writer& writer = *writer_of(self);
  return recorded(name_of(self) + ".BeginWriting", [&]() -> HRESULT {
    bool inputs = writer.streams > 0;
    for (DWORD stream = 0; stream < writer.streams; ++stream) inputs &= writer.has_input[stream];
    if (!inputs || writer.writing) return MF_E_INVALIDREQUEST;
    writer.writing = true;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE write_sample(IMFSinkWriter* self, DWORD index, IMFSample* sample) {
  Writer& writer = *writer_of(self);
  const std::string call = name_of(self) + ".WriteSample " + std::to_string(index) + " " +
                           object_name(sample, "sample") + sample_text(sample);
  return recorded(call, [&]() -> HRESULT {
    if (index < kStreamIndex || index >= kStreamIndex + writer.streams) {
      return MF_E_INVALIDSTREAMNUMBER;
    }
    if (!writer.writing || writer.finalized) return MF_E_INVALIDREQUEST;
    return S_OK;
  });
}

HRESULT STDMETHODCALLTYPE finalize(IMFSinkWriter* self) {
  Writer& writer = *writer_of(self);
  const std::string call = name_of(self) + ".Finalize output " + file_text(writer.url);
  return recorded(call, [&]() -> HRESULT {
    if (!writer.writing || writer.finalized) return MF_E_INVALIDREQUEST;
    writer.finalized = true;
    return append(writer.url, kFinalized, OPEN_EXISTING) ? S_OK : E_FAIL;
  });
}

// What the MP4 path never calls: recorded, and refused.
HRESULT not_used(IMFSinkWriter* self, const char* method) {
  return recorded(name_of(self) + "." + method, [] { return E_NOTIMPL; });
}
HRESULT STDMETHODCALLTYPE send_stream_tick(IMFSinkWriter* self, DWORD, LONGLONG) {
  return not_used(self, "SendStreamTick");
}
HRESULT STDMETHODCALLTYPE place_marker(IMFSinkWriter* self, DWORD, void*) {
  return not_used(self, "PlaceMarker");
}
HRESULT STDMETHODCALLTYPE notify_end_of_segment(IMFSinkWriter* self, DWORD) {
  return not_used(self, "NotifyEndOfSegment");
}
HRESULT STDMETHODCALLTYPE flush(IMFSinkWriter* self, DWORD) { return not_used(self, "Flush"); }
HRESULT STDMETHODCALLTYPE get_service_for_stream(IMFSinkWriter* self, DWORD, REFGUID, REFIID,
                                                 void**) {
  return not_used(self, "GetServiceForStream");
}
HRESULT STDMETHODCALLTYPE get_statistics(IMFSinkWriter* self, DWORD, MF_SINK_WRITER_STATISTICS*) {
  return not_used(self, "GetStatistics");
}

IMFSinkWriterVtbl kWriterCalls = {
    query_interface,
    add_ref,
    release,
    add_stream,
    set_input_media_type,
    begin_writing,
    write_sample,
    send_stream_tick,
    place_marker,
    notify_end_of_segment,
    flush,
    finalize,
    get_service_for_stream,
    get_statistics,
};

}  // namespace
}  // namespace recorder

extern "C" HRESULT WINAPI MFCreateSinkWriterFromURL(const WCHAR* url, IMFByteStream* byte_stream,
                                                    IMFAttributes* attributes,
                                                    IMFSinkWriter** writer) {
  using namespace recorder;
  watch_media_objects(attributes);
  const std::wstring path = url != nullptr ? url : L"";
  std::string call = "MFCreateSinkWriterFromURL " + utf8(path.c_str()) +
                     (byte_stream != nullptr ? " with byte stream" : "");
  if (attributes != nullptr) {
    call.append(" ").append(object_name(attributes, "attributes"));
    call.append(" ").append(attributes_text(attributes));
  }
  return recorded(call, [&]() -> HRESULT {
    if (writer == nullptr) return E_POINTER;
    // The framework's writer creates the file here; one already there is the caller's to clear.
    if (!append(path, kCreated, CREATE_NEW)) return HRESULT_FROM_WIN32(GetLastError());
    auto* created = new Writer{};
    created->iface.lpVtbl = &kWriterCalls;
    created->url = path;
    *writer = &created->iface;
    object_name(*writer, "writer");
    return S_OK;
  });
}
