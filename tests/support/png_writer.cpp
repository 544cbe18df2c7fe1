#include "tests/support/png_writer.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/c_owners.h"
#include "tests/support/test_files.h"

namespace test_support {

void write_png(const std::string& path, const PngImage& image) {
  const COwner<spng_ctx, spng_ctx_free> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::runtime_error("cannot create " + path);
  // Encoded in memory, then written through the test's own path handling (UTF-8 on Windows).
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(image.width);
  header.height = static_cast<std::uint32_t>(image.height);
  header.bit_depth = static_cast<std::uint8_t>(image.bit_depth);
  header.color_type = static_cast<std::uint8_t>(image.color_type);
  header.interlace_method = image.interlaced ? 1 : 0;
  spng_set_ihdr(ctx.get(), &header);
  if (!image.palette_rgb.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<std::uint32_t>(image.palette_rgb.size() / 3);
    for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i].red = image.palette_rgb[i * 3];
      plte.entries[i].green = image.palette_rgb[i * 3 + 1];
      plte.entries[i].blue = image.palette_rgb[i * 3 + 2];
    }
    spng_set_plte(ctx.get(), &plte);
  }
  if (!image.trns.empty()) {
    spng_trns trns{};
    if (image.color_type == 3) {
      trns.n_type3_entries = static_cast<std::uint32_t>(image.trns.size());
      std::memcpy(trns.type3_alpha, image.trns.data(), image.trns.size());
    } else if (image.color_type == 0) {
      trns.gray = static_cast<std::uint16_t>(image.trns[0] << 8 | image.trns[1]);
    } else {
      trns.red = static_cast<std::uint16_t>(image.trns[0] << 8 | image.trns[1]);
      trns.green = static_cast<std::uint16_t>(image.trns[2] << 8 | image.trns[3]);
      trns.blue = static_cast<std::uint16_t>(image.trns[4] << 8 | image.trns[5]);
    }
    spng_set_trns(ctx.get(), &trns);
  }
  // SPNG_FMT_RAW takes 16-bit samples big-endian, as the rows hold them (SPNG_FMT_PNG would take
  // them in host order).
  const int error = spng_encode_image(ctx.get(), image.rows.data(), image.rows.size(), SPNG_FMT_RAW,
                                      SPNG_ENCODE_FINALIZE);
  if (error) throw std::runtime_error(std::string("spng encode: ") + spng_strerror(error));
  std::size_t size = 0;
  int buffer_error = 0;
  // The library allocates the buffer with malloc and leaves it to the caller.
  const std::unique_ptr<void, decltype(&std::free)> png(
      spng_get_png_buffer(ctx.get(), &size, &buffer_error), &std::free);
  if (!png) throw std::runtime_error(std::string("spng buffer: ") + spng_strerror(buffer_error));
  const auto* bytes = static_cast<const unsigned char*>(png.get());
  write_file(path, std::vector<unsigned char>(bytes, bytes + size));
}

void write_png_rgba(const std::string& path, int width, int height,
                    const std::vector<std::uint8_t>& rgba) {
  PngImage image;
  image.width = width;
  image.height = height;
  image.rows = rgba;
  write_png(path, image);
}

}  // namespace test_support
