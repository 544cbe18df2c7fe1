#pragma once
// What the Windows media objects hold: the media framework's own objects, which the sink writer
// hands on unchanged.
#include <mfobjects.h>
#include <wrl/client.h>

#include "platform/media_sample.h"
#include "platform/media_types.h"

namespace platform {

struct Attributes::State {
  // An IMFMediaType for media types.
  Microsoft::WRL::ComPtr<IMFAttributes> store;
};

struct MediaBuffer::State {
  Microsoft::WRL::ComPtr<IMFMediaBuffer> buffer;
};

struct Sample::State {
  Microsoft::WRL::ComPtr<IMFSample> sample;
};

}  // namespace platform
