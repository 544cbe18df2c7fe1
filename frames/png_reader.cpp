#include "frames/png_reader.h"

#include <stdexcept>

#include "core/failure.h"

FrameReader create_frame_reader() {
  FrameReader factory;
  check(platform::create_imaging_factory(factory), "Create WIC imaging factory");
  return factory;
}

namespace {

// Frame 0 of the opened file, checked against the size and converted into `pixels`.
void decode_bgra(const platform::ImagingFactory& factory, platform::BitmapDecoder& decoder,
                 std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<platform::BitmapFrame> frame;
  check(decoder.get_frame(0, frame), "Read PNG frame");
  std::uint32_t frame_width = 0;
  std::uint32_t frame_height = 0;
  check(frame->get_size(frame_width, frame_height), "Read PNG dimensions");
  if (frame_width != static_cast<std::uint32_t>(width) ||
      frame_height != static_cast<std::uint32_t>(height)) {
    throw Failure(ErrorKind::kFrameSize,
                  "A PNG frame does not match the requested animation dimensions.");
  }
  std::unique_ptr<platform::FormatConverter> converter;
  check(factory.create_format_converter(converter), "Create PNG converter");
  check(converter->initialize_bgra(*frame), "Convert PNG frame to BGRA");

  const std::uint32_t stride = static_cast<std::uint32_t>(width) * 4;
  const std::uint32_t size = stride * static_cast<std::uint32_t>(height);
  pixels.resize(size);
  check(converter->copy_pixels(stride, size, pixels.data()), "Copy PNG pixels");
}

}  // namespace

void read_png_bgra(const platform::ImagingFactory& factory, const platform::NativeString& path,
                   std::int32_t width, std::int32_t height, std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<platform::BitmapDecoder> decoder;
  check(factory.create_decoder_from_filename(path, decoder), "Open PNG frame");
  decode_bgra(factory, *decoder, width, height, pixels);
}

void read_png_bgra(const platform::ImagingFactory& factory, const std::uint8_t* file,
                   std::size_t size, std::int32_t width, std::int32_t height,
                   std::vector<std::uint8_t>& pixels) {
  std::unique_ptr<platform::BitmapDecoder> decoder;
  check(factory.create_decoder_from_memory(file, size, decoder), "Open PNG frame");
  decode_bgra(factory, *decoder, width, height, pixels);
}
