#include "platform/image_decoder.h"

#include <spng.h>

#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "core/c_owners.h"
#include "pixels/png_rows.h"
#include "platform/posix/png/bgra_rows.h"
#include "platform/posix/png/plain_png_choice.h"
#include "platform/posix/png/plain_png_decoder.h"
#include "platform/posix/png/png_file_stream.h"
#include "platform/posix/png/spng_status.h"
#include "platform/posix/status.h"

namespace platform {
namespace {

// Keeps a hostile file from taking much memory: at most 4 MiB of chunk data held or inflated
// besides the image data. libspng refuses a chunk size limit above the cache limit.
constexpr std::size_t kChunkMemoryLimit = 4u << 20;

using SpngContext = COwner<spng_ctx, spng_ctx_free>;

// Anything wrong before the image data is a damaged header.
Status header_status(int error) {
  const Status status = status_from_spng(error);
  return status == kBadImage ? kBadHeader : status;
}

// The columns that one row of an Adam7 pass fills; a plain image fills them all.
struct PassColumns {
  std::uint32_t first;
  std::uint32_t step;
};

PassColumns pass_columns(const spng_ihdr& header, const spng_row_info& row) {
  static constexpr PassColumns kAdam7[7] = {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}};
  return header.interlace_method == SPNG_INTERLACE_ADAM7 ? kAdam7[row.pass] : PassColumns{0, 1};
}

// The file's own sample layout where our row kernels take it: 8 bits, not interlaced, and no
// transparent colour (which libspng applies on its way to RGBA).
std::optional<PngSamples> own_layout(spng_ctx* ctx, const spng_ihdr& header) {
  if (header.bit_depth != 8 || header.interlace_method != SPNG_INTERLACE_NONE) return {};
  spng_trns transparency{};
  const bool has_transparency = spng_get_trns(ctx, &transparency) == SPNG_OK;
  switch (header.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (has_transparency) return {};
      return PngSamples::kGrey;
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_transparency) return {};
      return PngSamples::kRgb;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return PngSamples::kGreyAlpha;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA:
      return PngSamples::kRgba;
    default:
      return {};
  }
}

}  // namespace

struct BitmapDecoder::State {
  // Declared before the context, which reads from it, so it is released after it.
  std::unique_ptr<PngFileStream> stream;
  SpngContext ctx;
  spng_ihdr header{};
  PlainPngDecode plain_decode;
};

// libspng needs no factory.
struct ImagingFactory::State {
  PlainPngDecode plain_decode;
};

// A frame reads the header that its decoder holds.
struct BitmapFrame::State {
  const BitmapDecoder::State& decoder;
};

struct FormatConverter::State {
  const BitmapFrame::State* source = nullptr;
};

ImagingFactory::ImagingFactory(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImagingFactory::~ImagingFactory() = default;
BitmapDecoder::BitmapDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapDecoder::~BitmapDecoder() = default;
BitmapFrame::BitmapFrame(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapFrame::~BitmapFrame() = default;
FormatConverter::FormatConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FormatConverter::~FormatConverter() = default;

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory, PlainPngDecode decode) {
  std::unique_ptr<ImagingFactory::State> state(new (std::nothrow) ImagingFactory::State{decode});
  if (state) factory.reset(new (std::nothrow) ImagingFactory(std::move(state)));
  return factory ? kOk : kOutOfMemory;
}

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory) {
  return create_imaging_factory(factory, PlainPngDecode::kOwn);
}

namespace {

// Reads the header of the file whose stream `state` holds.
Status read_header(BitmapDecoder::State& state) {
  state.ctx.reset(spng_ctx_new(0));
  if (!state.ctx) return kOutOfMemory;
  spng_ctx* ctx = state.ctx.get();
  // A damaged tRNS (the one ancillary chunk that reaches the decoder) is dropped, not fatal.
  // Settings the library refuses are no fault of the file.
  if (spng_set_chunk_limits(ctx, kChunkMemoryLimit, kChunkMemoryLimit) != 0 ||
      spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD) != 0) {
    return kUnspecified;
  }
  if (const int error = spng_set_png_stream(ctx, PngFileStream::read, state.stream.get())) {
    return status_from_spng(error);
  }
  if (const int error = spng_get_ihdr(ctx, &state.header)) return header_status(error);
  // Reads every chunk up to the image data; a file without a palette simply has none.
  spng_plte palette{};
  if (const int error = spng_get_plte(ctx, &palette); error && error != SPNG_ECHUNKAVAIL) {
    return header_status(error);
  }
  return kOk;
}

}  // namespace

Status ImagingFactory::create_decoder_from_filename(const NativeString& path,
                                                    std::unique_ptr<BitmapDecoder>& decoder) const {
  std::unique_ptr<BitmapDecoder::State> state(new (std::nothrow) BitmapDecoder::State());
  if (!state) return kOutOfMemory;
  state->plain_decode = state_->plain_decode;
  if (const Status status = PngFileStream::open(path, state->stream)) return status;
  if (const Status status = read_header(*state)) return status;
  decoder.reset(new (std::nothrow) BitmapDecoder(std::move(state)));
  return decoder ? kOk : kOutOfMemory;
}

Status ImagingFactory::create_decoder_from_memory(const std::uint8_t* bytes, std::size_t size,
                                                  std::unique_ptr<BitmapDecoder>& decoder) const {
  std::unique_ptr<BitmapDecoder::State> state(new (std::nothrow) BitmapDecoder::State());
  if (!state) return kOutOfMemory;
  state->plain_decode = state_->plain_decode;
  if (const Status status = PngFileStream::open(bytes, size, state->stream)) return status;
  if (const Status status = read_header(*state)) return status;
  decoder.reset(new (std::nothrow) BitmapDecoder(std::move(state)));
  return decoder ? kOk : kOutOfMemory;
}

Status ImagingFactory::create_format_converter(std::unique_ptr<FormatConverter>& converter) const {
  std::unique_ptr<FormatConverter::State> state(new (std::nothrow) FormatConverter::State());
  if (state) converter.reset(new (std::nothrow) FormatConverter(std::move(state)));
  return converter ? kOk : kOutOfMemory;
}

Status BitmapDecoder::get_frame(std::uint32_t index, std::unique_ptr<BitmapFrame>& frame) {
  if (index != 0) return kInvalidArgument;
  std::unique_ptr<BitmapFrame::State> state(new (std::nothrow) BitmapFrame::State{*state_});
  if (state) frame.reset(new (std::nothrow) BitmapFrame(std::move(state)));
  return frame ? kOk : kOutOfMemory;
}

Status BitmapFrame::get_size(std::uint32_t& width, std::uint32_t& height) const {
  width = state_->decoder.header.width;
  height = state_->decoder.header.height;
  return kOk;
}

Status FormatConverter::initialize_bgra(BitmapFrame& source) {
  state_->source = source.state_.get();
  return kOk;
}

Status FormatConverter::copy_pixels(std::uint32_t stride, std::uint32_t size,
                                    std::uint8_t* buffer) {
  if (state_->source == nullptr) return kInvalidRequest;
  const BitmapDecoder::State& state = state_->source->decoder;
  const spng_ihdr& header = state.header;
  const std::size_t width = header.width;
  const std::uint64_t height = header.height;
  if (stride < width * 4 || size < stride * (height - 1) + width * 4) return kInvalidArgument;

  spng_ctx* ctx = state.ctx.get();
  const std::optional<PngSamples> samples = own_layout(ctx, header);
  std::uint32_t first_chunk_length = 0;
  if (samples && state.plain_decode != PlainPngDecode::kLibspng &&
      state.stream->at_image_data(first_chunk_length)) {
    return decode_plain_png(*state.stream, first_chunk_length, state.plain_decode, *samples,
                            header.width, header.height, buffer, stride);
  }
  // Through libspng, plain 8-bit rows decode in the file's own layout into one row of
  // scratch and become BGRA in one vectorised pass. Everything else comes as RGBA from libspng:
  // 16-bit samples as RGBA16 through the scratch row, rounded (libspng's own 8-bit output would
  // truncate them); the rest straight into the frame's rows.
  // RGBA rows need no scratch: they decode into the frame's row and are converted in place.
  const bool wide = !samples && header.bit_depth == 16;
  const std::size_t scratch_size = samples == PngSamples::kRgba ? 0
                                   : samples ? width * static_cast<std::size_t>(*samples)
                                   : wide    ? width * 8
                                             : 0;
  std::unique_ptr<std::uint16_t[]> scratch;
  if (scratch_size != 0) {
    scratch.reset(new (std::nothrow) std::uint16_t[(scratch_size + 1) / 2]);
    if (!scratch) return kOutOfMemory;
  }
  const int format = samples ? SPNG_FMT_PNG : wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
  const int flags = samples ? SPNG_DECODE_PROGRESSIVE : SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
  if (const int error = spng_decode_image(ctx, nullptr, 0, format, flags)) {
    return status_from_spng(error);
  }
  const PngRowKernel own_to_bgra = samples ? png_row_kernel(*samples) : nullptr;
  int error = SPNG_OK;
  spng_row_info row{};
  while (error == SPNG_OK && (error = spng_get_row_info(ctx, &row)) == SPNG_OK) {
    std::uint8_t* target = buffer + static_cast<std::size_t>(row.row_num) * stride;
    error = scratch ? spng_decode_row(ctx, scratch.get(), scratch_size)
                    : spng_decode_row(ctx, target, width * 4);
    if (error != SPNG_OK && error != SPNG_EOI) break;
    if (own_to_bgra) {
      const auto* decoded = scratch ? reinterpret_cast<const std::uint8_t*>(scratch.get()) : target;
      own_to_bgra(decoded, static_cast<int>(width), target);
      continue;
    }
    const PassColumns columns = pass_columns(header, row);
    const std::size_t count = (width - columns.first + columns.step - 1) / columns.step;
    if (wide) {
      rgba16_to_bgra8(scratch.get() + columns.first * 4, target + columns.first * 4, count,
                      columns.step);
    } else {
      rgba_to_bgra_in_place(target + columns.first * 4, count, columns.step);
    }
  }
  // The checksum of the last image data chunk is only read with the chunks after it.
  if (error != SPNG_EOI) return status_from_spng(error);
  return status_from_spng(spng_decode_chunks(ctx));
}

}  // namespace platform
