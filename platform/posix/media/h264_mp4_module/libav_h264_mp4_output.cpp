// What stands behind the sink writer: BGRA frames converted to 4:2:0, encoded by libx264 through
// libavcodec and muxed by libavformat into an MP4 file with the index at the front.
#include <atomic>
#include <map>
#include <memory>

#include "platform/posix/media/h264_mp4_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "pixels/i420.h"
#include "platform/files.h"
#include "platform/posix/media/h264_mp4_module/aac_stream.h"
#include "platform/posix/media/h264_mp4_module/descriptor_io.h"
#include "platform/posix/media/h264_mp4_module/h264_encoder.h"
#include "platform/posix/media/h264_mp4_module/libav_owners.h"
#include "platform/posix/media/h264_mp4_module/libav_status.h"
#include "platform/posix/status.h"

namespace platform {

class LibavH264Mp4Output final : public H264Mp4Output {
 public:
  static Status create(const NativeString& path, std::unique_ptr<LibavH264Mp4Output>& output);

  Status add_stream() override;
  Status open_encoder(const VideoFormat& format) override;
  Status write_header() override;
  Status encode(const std::uint8_t* bgra, std::int64_t time, std::int64_t duration) override;
  Status add_audio_stream() override;
  Status open_audio_encoder(const AudioFormat& format) override;
  Status encode_audio(const std::int16_t* samples, std::size_t frames) override;
  Status finish() override;
  std::uint64_t packets_written() const override {
    return packets_written_.load(std::memory_order_relaxed);
  }

 private:
  LibavH264Mp4Output() = default;
  Status write_packets();

  // The output file as every run holds it: created or emptied under its lock, which keeps other
  // runs from replacing or emptying it. libavformat writes and reads it only through this
  // descriptor. Declared first, so the file is closed last.
  OutputFile locked_file_;
  DescriptorIoOwner file_io_;
  // Declared in the order of creation, so the encoder goes before the muxer.
  FormatContextOwner format_;
  CodecContextOwner codec_;
  FrameOwner frame_;
  PacketOwner packet_;
  // The encoder reorders frames; each packet takes the duration of the frame it came from. An
  // entry lasts until that packet comes, or until it can no longer come.
  std::map<std::int64_t, std::int64_t> durations_;
  std::atomic<std::uint64_t> packets_written_{0};
  // The sound, stream 1, where there is one.
  bool has_audio_ = false;
  AacStream audio_;
  AacStream::WritePacket write_audio_packet_ = [this](AVPacket& packet, const AVRational& base) {
    packet.stream_index = 1;
    av_packet_rescale_ts(&packet, base, format_->streams[1]->time_base);
    return status_of(av_interleaved_write_frame(format_.get(), &packet));
  };
};

Status LibavH264Mp4Output::create(const NativeString& path,
                                  std::unique_ptr<LibavH264Mp4Output>& output) {
  // The host reads standard error for the one error line; the libraries must stay silent.
  av_log_set_level(AV_LOG_QUIET);
  std::unique_ptr<LibavH264Mp4Output> created(new LibavH264Mp4Output());
  AVFormatContext* format = nullptr;
  int result = avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str());
  if (result < 0) return status_from_av_error(result);
  created->format_.reset(format);
  Status status = kOk;
  // Read back too, when the index moves to the front.
  created->locked_file_ = OutputFile::create_always(path, OutputFile::Access::kReadWrite, &status);
  if (status < 0) return status;
  const int fd = static_cast<int>(created->locked_file_.native_handle());
  created->file_io_ = open_descriptor_io(fd, true);
  if (!created->file_io_) return kOutOfMemory;
  format->pb = created->file_io_.get();
  reopen_through_descriptor(*format, fd);
  result = av_opt_set(format->priv_data, "movflags", "+faststart", 0);
  if (result < 0) return status_from_av_error(result);
  output = std::move(created);
  return kOk;
}

Status LibavH264Mp4Output::add_stream() {
  return avformat_new_stream(format_.get(), nullptr) != nullptr ? kOk : kOutOfMemory;
}

Status LibavH264Mp4Output::open_encoder(const VideoFormat& format) {
  const Status opened = open_h264_encoder(format, codec_);
  if (opened < 0) return opened;
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !packet_) return kOutOfMemory;
  frame_->format = codec_->pix_fmt;
  frame_->width = codec_->width;
  frame_->height = codec_->height;
  return status_of(av_frame_get_buffer(frame_.get(), 0));
}

Status LibavH264Mp4Output::add_audio_stream() {
  if (avformat_new_stream(format_.get(), nullptr) == nullptr) return kOutOfMemory;
  has_audio_ = true;
  return kOk;
}

Status LibavH264Mp4Output::open_audio_encoder(const AudioFormat& format) {
  return audio_.open(format);
}

Status LibavH264Mp4Output::encode_audio(const std::int16_t* samples, std::size_t frames) {
  return audio_.encode(samples, frames, write_audio_packet_);
}

Status LibavH264Mp4Output::write_header() {
  AVStream& stream = *format_->streams[0];
  int result = avcodec_parameters_from_context(stream.codecpar, codec_.get());
  if (result < 0) return status_from_av_error(result);
  stream.time_base = codec_->time_base;
  stream.avg_frame_rate = codec_->framerate;
  if (has_audio_) {
    AVStream& sound = *format_->streams[1];
    result = avcodec_parameters_from_context(sound.codecpar, &audio_.codec());
    if (result < 0) return status_from_av_error(result);
    sound.time_base = audio_.codec().time_base;
  }
  return status_of(avformat_write_header(format_.get(), nullptr));
}

Status LibavH264Mp4Output::encode(const std::uint8_t* bgra, std::int64_t time,
                                  std::int64_t duration) {
  // The encoder may still hold the previous picture; writing then needs fresh planes.
  int result = av_frame_make_writable(frame_.get());
  if (result < 0) return status_from_av_error(result);
  AVFrame& frame = *frame_;
  convert_bgra_to_i420(bgra, frame.width, frame.height,
                       I420Planes{frame.data[0], frame.data[1], frame.data[2], frame.linesize[0],
                                  frame.linesize[1], frame.linesize[2]});
  frame.pts = time;
  durations_[time] = duration;
  result = avcodec_send_frame(codec_.get(), &frame);
  if (result < 0) return status_from_av_error(result);
  return write_packets();
}

Status LibavH264Mp4Output::write_packets() {
  for (;;) {
    int result = avcodec_receive_packet(codec_.get(), packet_.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return kOk;
    if (result < 0) return status_from_av_error(result);
    AVPacket& packet = *packet_;
    const auto duration = durations_.find(packet.pts);
    if (duration != durations_.end()) {
      packet.duration = duration->second;
      durations_.erase(duration);
    }
    // Packets come in decoding order, and no frame is shown before it is decoded: a frame to be
    // shown before this packet's decoding time has no packet to come (the encoder dropped it).
    durations_.erase(durations_.begin(), durations_.lower_bound(packet.dts));
    packet.stream_index = 0;
    av_packet_rescale_ts(&packet, codec_->time_base, format_->streams[0]->time_base);
    result = av_interleaved_write_frame(format_.get(), &packet);
    if (result < 0) return status_from_av_error(result);
    packets_written_.fetch_add(1, std::memory_order_relaxed);
  }
}

Status LibavH264Mp4Output::finish() {
  int result = avcodec_send_frame(codec_.get(), nullptr);
  if (result < 0) return status_from_av_error(result);
  Status drained = write_packets();
  if (drained >= 0 && has_audio_) drained = audio_.finish(write_audio_packet_);
  if (drained < 0) return drained;
  result = av_write_trailer(format_.get());
  if (result < 0) return status_from_av_error(result);
  avio_flush(file_io_.get());
  if (file_io_->error < 0) return status_from_av_error(file_io_->error);
  // Late write errors (a network share, a disk quota) come with the close.
  return locked_file_.close();
}

}  // namespace platform

extern "C" __attribute__((visibility("default"))) platform::Status tovrin_create_h264_mp4_output(
    const char* path, platform::H264Mp4Output** output) {
  // No exception may cross the C entry point.
  try {
    std::unique_ptr<platform::LibavH264Mp4Output> created;
    const platform::Status status = platform::LibavH264Mp4Output::create(path, created);
    if (status >= 0) *output = created.release();
    return status;
  } catch (...) {
    return platform::status_from_current_exception();
  }
}
