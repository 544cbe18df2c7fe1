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

// The type goes to the writer as the caller built it: Microsoft documents no colour attribute
// that the writer's RGB32 conversion or its H.264 encoder would act on, so none is added.
Status SinkWriter::add_stream(const MediaType& output_type, std::uint32_t& stream_index) {
  ComPtr<IMFMediaType> type;
  HRESULT status = media_type_of(output_type, type);
  DWORD index = 0;
  if (SUCCEEDED(status)) status = state_->writer->AddStream(type.Get(), &index);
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

bool h264_encoder_available() {
  if (FAILED(load_media_framework()) || media_framework().enum_transforms == nullptr) return false;
  MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** encoders = nullptr;
  UINT32 count = 0;
  const HRESULT found =
      media_framework().enum_transforms(MFT_CATEGORY_VIDEO_ENCODER,
                                        MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT |
                                            MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER,
                                        nullptr, &output, &encoders, &count);
  for (UINT32 i = 0; i < count; ++i) encoders[i]->Release();
  CoTaskMemFree(encoders);
  return SUCCEEDED(found) && count > 0;
}

Status SinkWriter::samples_in_file(std::uint32_t stream_index, std::uint64_t& count) {
  MF_SINK_WRITER_STATISTICS statistics{};
  statistics.cb = sizeof(statistics);
  const HRESULT status = state_->writer->GetStatistics(stream_index, &statistics);
  if (SUCCEEDED(status)) count = statistics.qwNumSamplesProcessed;
  return status;
}

}  // namespace platform
