#include "platform/media_types.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
// After the framework's headers, which declare the COM types it needs.
#include <codecapi.h>

#include <new>
#include <utility>

#include "platform/windows/media_framework.h"
#include "platform/windows/media_state.h"

namespace platform {
namespace {

// The program's own key: the framework knows no such attribute and keeps it unread.
// {5B1C9E0A-3F4D-4C6B-9A87-2E61D0C4F3B1}
constexpr GUID kTovrinTimeScale = {
    0x5b1c9e0a, 0x3f4d, 0x4c6b, {0x9a, 0x87, 0x2e, 0x61, 0xd0, 0xc4, 0xf3, 0xb1}};

const GUID& key_guid(AttributeKey key) {
  switch (key) {
    case AttributeKey::kEnableHardwareTransforms:
      return MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS;
    case AttributeKey::kDisableThrottling:
      return MF_SINK_WRITER_DISABLE_THROTTLING;
    case AttributeKey::kEncoderThreads:
      return CODECAPI_AVEncNumWorkerThreads;
    case AttributeKey::kTimeScale:
      return kTovrinTimeScale;
    case AttributeKey::kMajorType:
      return MF_MT_MAJOR_TYPE;
    case AttributeKey::kSubtype:
      return MF_MT_SUBTYPE;
    case AttributeKey::kAvgBitrate:
      return MF_MT_AVG_BITRATE;
    case AttributeKey::kInterlaceMode:
      return MF_MT_INTERLACE_MODE;
    case AttributeKey::kFrameSize:
      return MF_MT_FRAME_SIZE;
    case AttributeKey::kFrameRate:
      return MF_MT_FRAME_RATE;
    case AttributeKey::kPixelAspectRatio:
      return MF_MT_PIXEL_ASPECT_RATIO;
    case AttributeKey::kDefaultStride:
      return MF_MT_DEFAULT_STRIDE;
    case AttributeKey::kAudioSamplesPerSecond:
      return MF_MT_AUDIO_SAMPLES_PER_SECOND;
    case AttributeKey::kAudioNumChannels:
      return MF_MT_AUDIO_NUM_CHANNELS;
    case AttributeKey::kAudioBitsPerSample:
      return MF_MT_AUDIO_BITS_PER_SAMPLE;
    case AttributeKey::kAudioBlockAlignment:
      return MF_MT_AUDIO_BLOCK_ALIGNMENT;
    case AttributeKey::kAudioAvgBytesPerSecond:
      return MF_MT_AUDIO_AVG_BYTES_PER_SECOND;
    case AttributeKey::kAacPayloadType:
      break;
  }
  return MF_MT_AAC_PAYLOAD_TYPE;
}

constexpr MediaGuid kMediaGuids[] = {MediaGuid::kVideo, MediaGuid::kH264, MediaGuid::kRgb32,
                                     MediaGuid::kAudio, MediaGuid::kAac,  MediaGuid::kPcm};

const GUID& value_guid(MediaGuid value) {
  switch (value) {
    case MediaGuid::kVideo:
      return MFMediaType_Video;
    case MediaGuid::kH264:
      return MFVideoFormat_H264;
    case MediaGuid::kRgb32:
      return MFVideoFormat_RGB32;
    case MediaGuid::kAudio:
      return MFMediaType_Audio;
    case MediaGuid::kAac:
      return MFAudioFormat_AAC;
    case MediaGuid::kPcm:
      break;
  }
  return MFAudioFormat_PCM;
}

}  // namespace

Attributes::Attributes(std::unique_ptr<State> state) : state_(std::move(state)) {}
Attributes::~Attributes() = default;

Status Attributes::set_uint32(AttributeKey key, std::uint32_t value) {
  return state_->store->SetUINT32(key_guid(key), value);
}
Status Attributes::set_uint64(AttributeKey key, std::uint64_t value) {
  return state_->store->SetUINT64(key_guid(key), value);
}
Status Attributes::set_guid(AttributeKey key, MediaGuid value) {
  return state_->store->SetGUID(key_guid(key), value_guid(value));
}

std::optional<std::uint32_t> Attributes::uint32(AttributeKey key) const {
  UINT32 value = 0;
  if (FAILED(state_->store->GetUINT32(key_guid(key), &value))) return std::nullopt;
  return value;
}
std::optional<std::uint64_t> Attributes::uint64(AttributeKey key) const {
  UINT64 value = 0;
  if (FAILED(state_->store->GetUINT64(key_guid(key), &value))) return std::nullopt;
  return value;
}
// A GUID that none of MediaGuid's values names is nothing.
std::optional<MediaGuid> Attributes::guid(AttributeKey key) const {
  GUID value{};
  if (FAILED(state_->store->GetGUID(key_guid(key), &value))) return std::nullopt;
  for (const MediaGuid known : kMediaGuids) {
    if (value == value_guid(known)) return known;
  }
  return std::nullopt;
}

Status create_attributes(std::unique_ptr<Attributes>& attributes, std::uint32_t initial_size) {
  std::unique_ptr<Attributes::State> state(new (std::nothrow) Attributes::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT created = media_framework().create_attributes(&state->store, initial_size);
  if (FAILED(created)) return created;
  attributes.reset(new (std::nothrow) Attributes(std::move(state)));
  return attributes ? created : E_OUTOFMEMORY;
}

Status create_media_type(std::unique_ptr<MediaType>& type) {
  std::unique_ptr<Attributes::State> state(new (std::nothrow) Attributes::State());
  if (!state) return E_OUTOFMEMORY;
  Microsoft::WRL::ComPtr<IMFMediaType> created_type;
  const HRESULT created = media_framework().create_media_type(&created_type);
  if (FAILED(created)) return created;
  state->store = created_type;
  type.reset(new (std::nothrow) MediaType(std::move(state)));
  return type ? created : E_OUTOFMEMORY;
}

}  // namespace platform
