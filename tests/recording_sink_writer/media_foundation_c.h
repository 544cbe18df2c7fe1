#pragma once
// Media Foundation's interfaces in their C form (a vtable pointer in each object), which lets the
// recorder implement IMFSinkWriter by hand and reach into the vtables of mfplat's own objects.
// The build defines CINTERFACE and COBJMACROS for the whole library, so that no header sees the
// interfaces in their C++ form first.
#include <windows.h>
// After windows.h.
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

// mfapi.h's helpers for C++ call the C++ form of the interfaces, so the few things taken from it
// are declared here, as mfplat and mfuuid define them.
EXTERN_C const GUID MF_MT_MAJOR_TYPE, MF_MT_SUBTYPE, MF_MT_AVG_BITRATE, MF_MT_INTERLACE_MODE,
    MF_MT_FRAME_SIZE, MF_MT_FRAME_RATE, MF_MT_PIXEL_ASPECT_RATIO, MF_MT_DEFAULT_STRIDE,
    MF_MT_YUV_MATRIX, MF_MT_VIDEO_PRIMARIES, MF_MT_TRANSFER_FUNCTION, MF_MT_VIDEO_NOMINAL_RANGE,
    MFMediaType_Video, MFVideoFormat_H264, MFVideoFormat_RGB32, MF_MT_AUDIO_SAMPLES_PER_SECOND,
    MF_MT_AUDIO_NUM_CHANNELS, MF_MT_AUDIO_BITS_PER_SAMPLE, MF_MT_AUDIO_BLOCK_ALIGNMENT,
    MF_MT_AUDIO_AVG_BYTES_PER_SECOND, MF_MT_AAC_PAYLOAD_TYPE, MFMediaType_Audio, MFAudioFormat_AAC,
    MFAudioFormat_PCM;
STDAPI MFCreateMediaType(IMFMediaType** type);
STDAPI MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer);
STDAPI MFCreateSample(IMFSample** sample);
