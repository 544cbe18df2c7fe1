/*
 * Reads a PNG file through libspng and hands out its pixels as BGRA rows. Creating a decoder opens
 * the file and reads the header; the image data is decoded when the converter copies pixels into
 * the caller's buffer. File, libspng context and header live in the decoder's state, which the
 * frame and the converter reach without owning it, so the decoder must outlive both, and the frame
 * must outlive the converter's use of it.
 */
#include "platform/image_decoder.h"

#include <spng.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/files.h"

namespace platform {
namespace {

// Limits that keep a hostile file from taking much memory: no chunk above 64 MiB, and at most
// 4 MiB of cached ancillary chunks.
constexpr std::size_t kChunkSizeLimit = 64u << 20;
constexpr std::size_t kChunkCacheLimit = 4u << 20;

Status status_from_spng(int error) {
  switch (error) {
    case SPNG_OK:
      return kOk;
    case SPNG_EMEM:
      return kOutOfMemory;
    // A file without the PNG signature gets a status of its own, apart from a PNG with a bad
    // header or damaged data.
    case SPNG_ESIGNATURE:
      return kComponentNotFound;
    case SPNG_IO_ERROR:
    case SPNG_IO_EOF:
    case SPNG_EIO:
    case SPNG_EOF:
      return kStreamRead;
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD:
    case SPNG_EIHDR_SIZE:
    case SPNG_ENOIHDR:
      return kBadHeader;
    default:
      return kBadImage;
  }
}

struct SpngContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct FileDeleter {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

struct BitmapDecoder::State {
  std::unique_ptr<std::FILE, FileDeleter> file;
  // Declared after the file, so it is freed first, while the FILE it reads from is still open.
  std::unique_ptr<spng_ctx, SpngContextDeleter> ctx;
  spng_ihdr header{};
};

BitmapDecoder::BitmapDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapDecoder::~BitmapDecoder() = default;

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory) {
  factory.reset(new (std::nothrow) ImagingFactory());
  return factory ? kOk : kOutOfMemory;
}

Status ImagingFactory::create_decoder_from_filename(const NativeString& path,
                                                    std::unique_ptr<BitmapDecoder>& decoder) const {
  auto state = std::make_unique<BitmapDecoder::State>();
  state->file.reset(std::fopen(path.c_str(), "rbe"));
  if (!state->file) return open_failure_status(path, errno);

  state->ctx.reset(spng_ctx_new(0));
  if (!state->ctx) return kOutOfMemory;
  spng_ctx* ctx = state->ctx.get();
  // Set before the first read, so the limits also bind the chunks ahead of the image data.
  spng_set_chunk_limits(ctx, kChunkSizeLimit, kChunkCacheLimit);
  // Ancillary chunks play no part in the pixels: a damaged one is skipped, not fatal.
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  if (const int error = spng_set_png_file(ctx, state->file.get())) return status_from_spng(error);
  if (const int error = spng_get_ihdr(ctx, &state->header)) {
    // A directory opens with fopen on POSIX but cannot be read.
    if (std::ferror(state->file.get()) && errno == EISDIR) return kAccessDenied;
    return status_from_spng(error);
  }
  decoder.reset(new BitmapDecoder(std::move(state)));
  return kOk;
}

Status ImagingFactory::create_format_converter(std::unique_ptr<FormatConverter>& converter) const {
  converter.reset(new (std::nothrow) FormatConverter());
  return converter ? kOk : kOutOfMemory;
}

Status BitmapDecoder::get_frame(std::uint32_t index, std::unique_ptr<BitmapFrame>& frame) {
  if (index != 0) return kInvalidArgument;
  frame.reset(new (std::nothrow) BitmapFrame(*this));
  return frame ? kOk : kOutOfMemory;
}

Status BitmapFrame::get_size(std::uint32_t& width, std::uint32_t& height) const {
  width = decoder_.state_->header.width;
  height = decoder_.state_->header.height;
  return kOk;
}

Status FormatConverter::initialize_bgra(BitmapFrame& source) {
  source_ = &source;
  return kOk;
}

Status FormatConverter::copy_pixels(std::uint32_t stride, std::uint32_t size,
                                    std::uint8_t* buffer) {
  if (source_ == nullptr) return kInvalidRequest;
  const BitmapDecoder::State& state = *source_->decoder_.state_;
  const std::uint64_t width = state.header.width;
  const std::uint64_t height = state.header.height;
  // The last row needs no padding: width 2, height 3 and stride 12 take 12 * 2 + 8 = 32 bytes, not
  // 36. The sum is 64-bit, so large sizes cannot wrap.
  if (stride < width * 4 || static_cast<std::uint64_t>(size) < stride * (height - 1) + width * 4) {
    return kInvalidArgument;
  }
  spng_ctx* ctx = state.ctx.get();
  // With the progressive flag this call only sets up decoding, hence the null buffer; the rows
  // follow below. The TRNS flag turns a PNG's transparency chunk into alpha.
  if (const int error =
          spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE)) {
    return status_from_spng(error);
  }
  // Interlaced images arrive in passes; each pass row lands in its image row.
  spng_row_info row{};
  int error = 0;
  do {
    if ((error = spng_get_row_info(ctx, &row))) break;
    error = spng_decode_row(ctx, buffer + static_cast<std::size_t>(row.row_num) * stride,
                            width * 4);
  } while (error == SPNG_OK);
  // SPNG_EOI comes with the last row and is the one good end; any other code can leave the buffer
  // partly filled.
  if (error != SPNG_EOI) return status_from_spng(error);
  // Swaps red and blue only once all passes are done: an interlaced row can be visited several
  // times, and a swap on each visit would turn earlier pixels back.
  for (std::uint64_t y = 0; y < height; ++y) {
    std::uint8_t* pixel = buffer + y * stride;
    for (std::uint64_t x = 0; x < width; ++x, pixel += 4) std::swap(pixel[0], pixel[2]);
  }
  return kOk;
}

}  // namespace platform
