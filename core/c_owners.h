#pragma once
// Owners for the C libraries' handles: one deleter with an overload per handle type and one alias
// per owner, so every handle is released on every path, in the reverse order of the owners' scope.
// A library's overloads are here only where its header is, so each user needs just the libraries
// it links; nothing is compiled in unless used.
#include <cstdio>
#include <memory>

#if __has_include(<spng.h>)
#include <spng.h>
#define TOVRIN_HAS_SPNG 1
#endif
#if __has_include(<webp/mux.h>)
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>
#define TOVRIN_HAS_WEBP 1
#endif
#if __has_include(<vpx/vpx_codec.h>)
#include <vpx/vpx_codec.h>
#include <vpx/vpx_image.h>
#define TOVRIN_HAS_VPX 1
#endif
#if __has_include(<libavformat/avformat.h>)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#define TOVRIN_HAS_LIBAV 1
#endif
#if __has_include(<png.h>)
#include <png.h>
#define TOVRIN_HAS_LIBPNG 1
#endif

#if TOVRIN_HAS_LIBPNG
// libpng's reader and its info record, which are only released together.
struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
};
#endif

struct CDeleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
#if TOVRIN_HAS_SPNG
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
#endif
#if TOVRIN_HAS_WEBP
  void operator()(WebPAnimEncoder* encoder) const { WebPAnimEncoderDelete(encoder); }
  // Frees what the library allocated for a picture, never the pixels it may point at.
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
  void operator()(WebPData* data) const { WebPDataClear(data); }
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
#endif
#if TOVRIN_HAS_VPX
  void operator()(vpx_codec_ctx_t* codec) const { vpx_codec_destroy(codec); }
  void operator()(vpx_image_t* image) const { vpx_img_free(image); }
#endif
#if TOVRIN_HAS_LIBAV
  // A demuxer closes its input; a muxer closes the file it opened, then frees the context.
  void operator()(AVFormatContext* format) const {
    if (format->iformat != nullptr) {
      avformat_close_input(&format);
      return;
    }
    if (format->oformat != nullptr && (format->oformat->flags & AVFMT_NOFILE) == 0) {
      avio_closep(&format->pb);
    }
    avformat_free_context(format);
  }
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
#endif
#if TOVRIN_HAS_LIBPNG
  void operator()(PngReadStructs* structs) const {
    png_destroy_read_struct(&structs->png, &structs->info, nullptr);
  }
  void operator()(png_image* image) const { png_image_free(image); }
#endif
};

template <class Handle>
using COwner = std::unique_ptr<Handle, CDeleter>;

using FileOwner = COwner<std::FILE>;
#if TOVRIN_HAS_SPNG
using SpngContext = COwner<spng_ctx>;
#endif
#if TOVRIN_HAS_WEBP
using AnimEncoderOwner = COwner<WebPAnimEncoder>;
using PictureOwner = COwner<WebPPicture>;
using WebPDataOwner = COwner<WebPData>;
using DemuxerOwner = COwner<WebPDemuxer>;
using AnimDecoderOwner = COwner<WebPAnimDecoder>;
#endif
#if TOVRIN_HAS_VPX
using VpxCodecOwner = COwner<vpx_codec_ctx_t>;
using VpxImageOwner = COwner<vpx_image_t>;
#endif
#if TOVRIN_HAS_LIBAV
using FormatContextOwner = COwner<AVFormatContext>;
using CodecContextOwner = COwner<AVCodecContext>;
using FrameOwner = COwner<AVFrame>;
using PacketOwner = COwner<AVPacket>;
#endif
#if TOVRIN_HAS_LIBPNG
using PngReadOwner = COwner<PngReadStructs>;
using PngImageOwner = COwner<png_image>;
#endif
