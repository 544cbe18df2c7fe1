#include "platform/image_decoder.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <new>
#include <utility>

#include "platform/windows/long_path.h"

namespace platform {

using Microsoft::WRL::ComPtr;

struct ImagingFactory::State {
  ComPtr<IWICImagingFactory> factory;
};
struct BitmapDecoder::State {
  ComPtr<IWICBitmapDecoder> decoder;
};
struct BitmapFrame::State {
  ComPtr<IWICBitmapFrameDecode> frame;
};
struct FormatConverter::State {
  ComPtr<IWICFormatConverter> converter;
};

ImagingFactory::ImagingFactory(std::unique_ptr<State> state) : state_(std::move(state)) {}
ImagingFactory::~ImagingFactory() = default;
BitmapDecoder::BitmapDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapDecoder::~BitmapDecoder() = default;
BitmapFrame::BitmapFrame(std::unique_ptr<State> state) : state_(std::move(state)) {}
BitmapFrame::~BitmapFrame() = default;
FormatConverter::FormatConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}
FormatConverter::~FormatConverter() = default;

// The original factory's class ({CACAF262-9370-4615-A13B-9F5539DA4C0A}), which every version of
// Windows since XP SP3 registers.
Status create_imaging_factory(std::unique_ptr<ImagingFactory>& factory) {
  std::unique_ptr<ImagingFactory::State> state(new (std::nothrow) ImagingFactory::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT created = CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_PPV_ARGS(&state->factory));
  if (FAILED(created)) return created;
  factory.reset(new (std::nothrow) ImagingFactory(std::move(state)));
  return factory ? created : E_OUTOFMEMORY;
}

Status ImagingFactory::create_decoder_from_filename(const NativeString& path,
                                                    std::unique_ptr<BitmapDecoder>& decoder) const {
  std::unique_ptr<BitmapDecoder::State> state(new (std::nothrow) BitmapDecoder::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT opened = state_->factory->CreateDecoderFromFilename(
      long_path_form(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
      &state->decoder);
  if (FAILED(opened)) return opened;
  decoder.reset(new (std::nothrow) BitmapDecoder(std::move(state)));
  return decoder ? opened : E_OUTOFMEMORY;
}

Status ImagingFactory::create_decoder_from_memory(const std::uint8_t* bytes, std::size_t size,
                                                  std::unique_ptr<BitmapDecoder>& decoder) const {
  std::unique_ptr<BitmapDecoder::State> state(new (std::nothrow) BitmapDecoder::State());
  if (!state) return E_OUTOFMEMORY;
  if (size > MAXDWORD) return E_INVALIDARG;
  // The decoder holds the stream, which reads the caller's bytes in place.
  ComPtr<IWICStream> stream;
  HRESULT opened = state_->factory->CreateStream(&stream);
  if (SUCCEEDED(opened)) {
    opened = stream->InitializeFromMemory(const_cast<BYTE*>(bytes), static_cast<DWORD>(size));
  }
  if (SUCCEEDED(opened)) {
    opened = state_->factory->CreateDecoderFromStream(
        stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, &state->decoder);
  }
  if (FAILED(opened)) return opened;
  decoder.reset(new (std::nothrow) BitmapDecoder(std::move(state)));
  return decoder ? opened : E_OUTOFMEMORY;
}

Status ImagingFactory::create_format_converter(std::unique_ptr<FormatConverter>& converter) const {
  std::unique_ptr<FormatConverter::State> state(new (std::nothrow) FormatConverter::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT created = state_->factory->CreateFormatConverter(&state->converter);
  if (FAILED(created)) return created;
  converter.reset(new (std::nothrow) FormatConverter(std::move(state)));
  return converter ? created : E_OUTOFMEMORY;
}

Status BitmapDecoder::get_frame(std::uint32_t index, std::unique_ptr<BitmapFrame>& frame) {
  std::unique_ptr<BitmapFrame::State> state(new (std::nothrow) BitmapFrame::State());
  if (!state) return E_OUTOFMEMORY;
  const HRESULT read = state_->decoder->GetFrame(index, &state->frame);
  if (FAILED(read)) return read;
  frame.reset(new (std::nothrow) BitmapFrame(std::move(state)));
  return frame ? read : E_OUTOFMEMORY;
}

Status BitmapFrame::get_size(std::uint32_t& width, std::uint32_t& height) const {
  UINT frame_width = 0;
  UINT frame_height = 0;
  const HRESULT read = state_->frame->GetSize(&frame_width, &frame_height);
  width = frame_width;
  height = frame_height;
  return read;
}

// Dither, palette, alpha threshold and palette type only act on indexed destinations.
Status FormatConverter::initialize_bgra(BitmapFrame& source) {
  return state_->converter->Initialize(source.state_->frame.Get(), GUID_WICPixelFormat32bppBGRA,
                                       WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
}

Status FormatConverter::copy_pixels(std::uint32_t stride, std::uint32_t size,
                                    std::uint8_t* buffer) {
  return state_->converter->CopyPixels(nullptr, stride, size, buffer);
}

}  // namespace platform
