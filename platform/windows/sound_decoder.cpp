/*
 * Decodes an audio file through a Media Foundation source reader and hands it out as interleaved
 * 32-bit floats. decode_sound sets the reader up and returns null when a step fails or the format
 * falls outside the accepted limits; after that, failures are raised as exceptions. read serves
 * frames from waiting_ and calls fetch for the next decoded sample only when that buffer is used
 * up.
 */
#include "platform/sound_decoder.h"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/failure.h"
#include "platform/windows/long_path.h"
#include "platform/windows/media_framework.h"

namespace platform {
namespace {

using Microsoft::WRL::ComPtr;

constexpr DWORD kSound = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

// What Media Foundation's source reader decodes (MP3, AAC and M4A, FLAC, WMA, ... as the system
// has decoders for them), as 32-bit floats.
class SourceReaderSound final : public SoundSource {
 public:
  SourceReaderSound(ComPtr<IMFSourceReader> reader, std::int32_t rate, std::int32_t channels)
      : reader_(std::move(reader)), rate_(rate), channels_(channels) {}

  std::int32_t rate() const override { return rate_; }
  std::int32_t channels() const override { return channels_; }

  // Returns at most what is left of one decoded sample, so getting fewer frames than asked for
  // does not mean the end: with 1000 floats waiting in stereo, a request for 4096 frames gets 500.
  std::size_t read(float* samples, std::size_t frames) override {
    const auto channels = static_cast<std::size_t>(channels_);
    while (waiting_.size() == taken_ && !ended_) fetch();
    const std::size_t count = std::min(frames, (waiting_.size() - taken_) / channels);
    std::copy_n(waiting_.begin() + static_cast<std::ptrdiff_t>(taken_), count * channels, samples);
    taken_ += count * channels;
    return count;
  }

 private:
  [[noreturn]] static void refuse() { throw Failure(ErrorKind::kSoundFile, kSoundNotDecoded); }

  // The next decoded sample's floats, or the end.
  void fetch() {
    DWORD flags = 0;
    LONGLONG time = 0;
    ComPtr<IMFSample> sample;
    // A changed media type is refused as well, since rate_ and channels_ were fixed at opening and
    // callers size their buffers by them.
    if (FAILED(reader_->ReadSample(kSound, 0, nullptr, &flags, &time, &sample)) ||
        (flags & MF_SOURCE_READERF_ERROR) != 0 ||
        (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      refuse();
    }
    waiting_.clear();
    taken_ = 0;
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) ended_ = true;
    // A call can succeed without a sample, at the end or at a gap in the stream; waiting_ is then
    // empty, and the loop in read asks again unless ended_ is set.
    if (!sample) return;
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    DWORD length = 0;
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) ||
        FAILED(buffer->Lock(&data, nullptr, &length))) {
      refuse();
    }
    waiting_.resize(length / sizeof(float));
    std::memcpy(waiting_.data(), data, waiting_.size() * sizeof(float));
    buffer->Unlock();
  }

  ComPtr<IMFSourceReader> reader_;
  std::int32_t rate_;
  std::int32_t channels_;
  std::vector<float> waiting_;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<SoundSource> decode_sound(const NativeString& path) {
  ComPtr<IMFSourceReader> reader;
  ComPtr<IMFMediaType> wanted;
  ComPtr<IMFMediaType> current;
  // The order matters: all streams are switched off before the first audio stream is switched on,
  // so that the others are not decoded, and the float type is set before the current type is read
  // back, which then holds the rate and channel count actually delivered.
  if (media_framework().create_source_reader_from_url == nullptr ||
      FAILED(media_framework().create_source_reader_from_url(long_path_form(path).c_str(), nullptr,
                                                             &reader)) ||
      FAILED(reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE)) ||
      FAILED(reader->SetStreamSelection(kSound, TRUE)) ||
      FAILED(media_framework().create_media_type(&wanted)) ||
      FAILED(wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio)) ||
      FAILED(wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float)) ||
      FAILED(reader->SetCurrentMediaType(kSound, nullptr, wanted.Get())) ||
      FAILED(reader->GetCurrentMediaType(kSound, &current))) {
    return nullptr;
  }
  UINT32 rate = 0, channels = 0, bits = 0;
  if (FAILED(current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) ||
      FAILED(current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
      FAILED(current->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)) || bits != 32 ||
      channels < 1 || channels > 32 || rate < 8000 || rate > 384000) {
    return nullptr;
  }
  return std::make_unique<SourceReaderSound>(std::move(reader), static_cast<std::int32_t>(rate),
                                             static_cast<std::int32_t>(channels));
}

}  // namespace platform
