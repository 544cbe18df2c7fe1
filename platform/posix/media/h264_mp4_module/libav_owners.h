#pragma once
// Owners for libavformat's and libavcodec's handles.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "core/c_owners.h"

// A demuxer closes its input; a muxer's output belongs to whoever opened it.
inline void close_format_context(AVFormatContext* format) {
  if (format->iformat != nullptr) {
    avformat_close_input(&format);
    return;
  }
  avformat_free_context(format);
}

// Most of libav's release functions take the address of the pointer, which they clear.
template <class Handle, void (*free_at)(Handle**)>
void free_through_address(Handle* handle) {
  free_at(&handle);
}
template <class Handle, void (*free_at)(Handle**)>
using LibavOwner = COwner<Handle, free_through_address<Handle, free_at>>;

using FormatContextOwner = COwner<AVFormatContext, close_format_context>;
using CodecContextOwner = LibavOwner<AVCodecContext, avcodec_free_context>;
using FrameOwner = LibavOwner<AVFrame, av_frame_free>;
using PacketOwner = LibavOwner<AVPacket, av_packet_free>;
