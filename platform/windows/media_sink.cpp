#include "platform/media_sink.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <new>
#include <utility>

#include "platform/windows/media_framework.h"
#include "platform/windows/media_state.h"

namespace platform {
namespace {

using Microsoft::WRL::ComPtr;

// The frames are sRGB, converted by the framework with the BT.601 matrix into limited range:
// without a complete description players take HD video as BT.709 and shift the colours.
HRESULT describe_colours(IMFMediaType* type) {
  HRESULT status = type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601);
  if (SUCCEEDED(status)) status = type->SetUINT32(MF_MT_VIDEO_PRIMARIES, MFVideoPrimaries_BT709);
  if (SUCCEEDED(status)) status = type->SetUINT32(MF_MT_TRANSFER_FUNCTION, MFVideoTransFunc_709);
  if (SUCCEEDED(status)) {
    status = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
  }
  return status;
}

HRESULT media_type_of(const MediaType& type, ComPtr<IMFMediaType>& media_type) {
  return type.state().store.As(&media_type);
}

}  // namespace

struct SinkWriter::State {
  ComPtr<IMFSinkWriter> writer;
};

SinkWriter::SinkWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
SinkWriter::~SinkWriter() = default;

Status create_sink_writer_from_url(const NativeString& url, const Attributes* attributes,
                                   std::unique_ptr<SinkWriter>& writer) {
  std::unique_ptr<SinkWriter::State> state(new (std::nothrow) SinkWriter::State());
  if (!state) return E_OUTOFMEMORY;
  IMFAttributes* store = attributes != nullptr ? attributes->state().store.Get() : nullptr;
  const HRESULT created =
      media_framework().create_sink_writer_from_url(url.c_str(), nullptr, store, &state->writer);
  if (FAILED(created)) return created;
  writer.reset(new (std::nothrow) SinkWriter(std::move(state)));
  return writer ? created : E_OUTOFMEMORY;
}

// The stream gets a copy of the caller's type with the colour description added.
Status SinkWriter::add_stream(const MediaType& output_type, std::uint32_t& stream_index) {
  ComPtr<IMFMediaType> requested;
  HRESULT status = media_type_of(output_type, requested);
  ComPtr<IMFMediaType> described;
  if (SUCCEEDED(status)) status = media_framework().create_media_type(&described);
  if (SUCCEEDED(status)) status = requested->CopyAllItems(described.Get());
  if (SUCCEEDED(status)) status = describe_colours(described.Get());
  DWORD index = 0;
  if (SUCCEEDED(status)) status = state_->writer->AddStream(described.Get(), &index);
  if (SUCCEEDED(status)) stream_index = index;
  return status;
}

Status SinkWriter::set_input_media_type(std::uint32_t stream_index, const MediaType& input_type) {
  ComPtr<IMFMediaType> type;
  const HRESULT status = media_type_of(input_type, type);
  if (FAILED(status)) return status;
  return state_->writer->SetInputMediaType(stream_index, type.Get(), nullptr);
}

Status SinkWriter::begin_writing() { return state_->writer->BeginWriting(); }

Status SinkWriter::write_sample(std::uint32_t stream_index, const Sample& sample) {
  return state_->writer->WriteSample(stream_index, sample.state().sample.Get());
}

Status SinkWriter::finalize() { return state_->writer->Finalize(); }

}  // namespace platform
