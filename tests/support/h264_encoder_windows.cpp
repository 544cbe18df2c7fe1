#include <mfapi.h>
#include <mftransform.h>
#include <objbase.h>

#include "tests/support/encoder_run.h"

namespace test_support {

// Asks the registry of media transforms, as the sink writer does when it looks for an encoder.
bool h264_encoder_available() {
  const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, MFVideoFormat_H264};
  IMFActivate** found = nullptr;
  UINT32 count = 0;
  if (FAILED(MFTEnumEx(MFT_CATEGORY_VIDEO_ENCODER, MFT_ENUM_FLAG_ALL, nullptr, &output, &found,
                       &count))) {
    return false;
  }
  for (UINT32 i = 0; i < count; ++i) found[i]->Release();
  CoTaskMemFree(found);
  return count > 0;
}

}  // namespace test_support
