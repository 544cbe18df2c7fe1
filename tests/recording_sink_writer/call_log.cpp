#include "tests/recording_sink_writer/call_log.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace recorder {
namespace {

std::wstring environment_w(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = GetEnvironmentVariableW(name, value, static_cast<DWORD>(std::size(value)));
  return length > 0 && length < std::size(value) ? std::wstring(value, length) : std::wstring();
}

struct Injection {
  std::string call;
  int occurrence = 1;
  HRESULT status = S_OK;
  int seen = 0;
};

Injection read_injection() {
  Injection injection;
  // CALL or CALL#N: the call to fail, and which of its occurrences.
  const std::string request = utf8(environment_w(L"TOVRIN_RECORDER_FAIL").c_str());
  const std::size_t hash = request.rfind('#');
  injection.call = request.substr(0, hash);
  if (hash != std::string::npos) injection.occurrence = std::atoi(request.c_str() + hash + 1);
  const std::string status = utf8(environment_w(L"TOVRIN_RECORDER_STATUS").c_str());
  injection.status = static_cast<HRESULT>(std::strtoul(status.c_str(), nullptr, 16));
  return injection;
}

std::string hex(unsigned long long value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", digits, value);
  return text;
}

}  // namespace

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();
  return bytes;
}

// Opened and closed for every line, so the log is whole whatever happens to the process.
void log_line(const std::string& line) {
  static const std::wstring path = environment_w(L"TOVRIN_RECORDER_LOG");
  if (path.empty()) return;
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

HRESULT injected_status(const std::string& call) {
  static Injection injection = read_injection();
  if (injection.call.empty() || call.rfind(injection.call, 0) != 0) return S_OK;
  return ++injection.seen == injection.occurrence ? injection.status : S_OK;
}

std::string status_text(HRESULT status) {
  return "0x" + hex(static_cast<unsigned long>(status), 8);
}

std::string guid_name(const GUID& guid) {
  struct Named {
    const GUID* guid;
    const char* name;
  };
#define TOVRIN_NAMED(g) \
  { &g, #g }
  static const Named kNames[] = {
      TOVRIN_NAMED(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS),
      TOVRIN_NAMED(MF_SINK_WRITER_DISABLE_THROTTLING),
      TOVRIN_NAMED(MF_MT_MAJOR_TYPE),
      TOVRIN_NAMED(MF_MT_SUBTYPE),
      TOVRIN_NAMED(MF_MT_AVG_BITRATE),
      TOVRIN_NAMED(MF_MT_INTERLACE_MODE),
      TOVRIN_NAMED(MF_MT_FRAME_SIZE),
      TOVRIN_NAMED(MF_MT_FRAME_RATE),
      TOVRIN_NAMED(MF_MT_PIXEL_ASPECT_RATIO),
      TOVRIN_NAMED(MF_MT_DEFAULT_STRIDE),
      TOVRIN_NAMED(MF_MT_YUV_MATRIX),
      TOVRIN_NAMED(MF_MT_VIDEO_PRIMARIES),
      TOVRIN_NAMED(MF_MT_TRANSFER_FUNCTION),
      TOVRIN_NAMED(MF_MT_VIDEO_NOMINAL_RANGE),
      TOVRIN_NAMED(MFMediaType_Video),
      TOVRIN_NAMED(MFVideoFormat_H264),
      TOVRIN_NAMED(MFVideoFormat_RGB32),
      TOVRIN_NAMED(MF_MT_AUDIO_SAMPLES_PER_SECOND),
      TOVRIN_NAMED(MF_MT_AUDIO_NUM_CHANNELS),
      TOVRIN_NAMED(MF_MT_AUDIO_BITS_PER_SAMPLE),
      TOVRIN_NAMED(MF_MT_AUDIO_BLOCK_ALIGNMENT),
      TOVRIN_NAMED(MF_MT_AUDIO_AVG_BYTES_PER_SECOND),
      TOVRIN_NAMED(MF_MT_AAC_PAYLOAD_TYPE),
      TOVRIN_NAMED(MFMediaType_Audio),
      TOVRIN_NAMED(MFAudioFormat_AAC),
      TOVRIN_NAMED(MFAudioFormat_PCM),
  };
#undef TOVRIN_NAMED
  for (const Named& named : kNames) {
    if (IsEqualGUID(*named.guid, guid)) return named.name;
  }
  wchar_t text[40];
  StringFromGUID2(guid, text, static_cast<int>(std::size(text)));
  return utf8(text);
}

std::string attributes_text(IMFAttributes* attributes) {
  UINT32 count = 0;
  IMFAttributes_GetCount(attributes, &count);
  std::string text = "{";
  for (UINT32 index = 0; index < count; ++index) {
    GUID key{};
    PROPVARIANT value;
    PropVariantInit(&value);
    if (FAILED(IMFAttributes_GetItemByIndex(attributes, index, &key, &value))) continue;
    text += (index > 0 ? "; " : "") + guid_name(key);
    switch (value.vt) {
      case VT_UI4:
        text += " UINT32 " + std::to_string(value.ulVal);
        break;
      case VT_UI8:
        text += " UINT64 " + std::to_string(value.uhVal.QuadPart >> 32) + ":" +
                std::to_string(value.uhVal.QuadPart & 0xFFFFFFFFu);
        break;
      case VT_CLSID:
        text += " GUID " + guid_name(*value.puuid);
        break;
      default:
        text += " VT " + std::to_string(value.vt);
        break;
    }
    PropVariantClear(&value);
  }
  return text + "}";
}

}  // namespace recorder
