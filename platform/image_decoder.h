#pragma once
// The imaging component: a factory, the decoder of one image file, its first frame and a
// converter to straight-alpha BGRA. Each step returns a status, as the Windows component does, so
// the frame reader can name the step that failed. Each backend keeps its own objects in State.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/native_string.h"
#include "core/status.h"

namespace platform {

class BitmapDecoder;
class BitmapFrame;
class FormatConverter;

class ImagingFactory {
 public:
  struct State;

  // Only a backend, which defines State, can make one: create_imaging_factory does (the POSIX
  // backend also in ways of its own).
  explicit ImagingFactory(std::unique_ptr<State> state);
  ~ImagingFactory();
  // Opens the file and reads its header.
  Status create_decoder_from_filename(const NativeString& path,
                                      std::unique_ptr<BitmapDecoder>& decoder) const;
  // The same for an image file held in memory, which must outlive the decoder.
  Status create_decoder_from_memory(const std::uint8_t* bytes, std::size_t size,
                                    std::unique_ptr<BitmapDecoder>& decoder) const;
  Status create_format_converter(std::unique_ptr<FormatConverter>& converter) const;

 private:
  std::unique_ptr<State> state_;
};

Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory);

class BitmapDecoder {
 public:
  ~BitmapDecoder();
  // Only frame 0 is ever read.
  Status get_frame(std::uint32_t index, std::unique_ptr<BitmapFrame>& frame);

  struct State;

 private:
  friend class ImagingFactory;
  friend class BitmapFrame;
  friend class FormatConverter;
  explicit BitmapDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class BitmapFrame {
 public:
  ~BitmapFrame();
  Status get_size(std::uint32_t& width, std::uint32_t& height) const;

  struct State;

 private:
  friend class BitmapDecoder;
  friend class FormatConverter;
  explicit BitmapFrame(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class FormatConverter {
 public:
  ~FormatConverter();
  // Sets the source; the destination is always 32-bit BGRA with straight alpha.
  Status initialize_bgra(BitmapFrame& source);
  // Converts the whole frame into `buffer`: rows top to bottom, `stride` bytes apart.
  Status copy_pixels(std::uint32_t stride, std::uint32_t size, std::uint8_t* buffer);

  struct State;

 private:
  friend class ImagingFactory;
  explicit FormatConverter(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace platform
