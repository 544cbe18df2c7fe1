#pragma once
// Owners for libwebp's encoding handles.
#include <webp/encode.h>
#include <webp/mux.h>

#include "core/c_owners.h"

using AnimEncoderOwner = COwner<WebPAnimEncoder, WebPAnimEncoderDelete>;
// Frees what the library allocated for a picture, never the pixels it may point at.
using PictureOwner = COwner<WebPPicture, WebPPictureFree>;
// The library's clear function is inline in its header, so it is called rather than named.
inline void clear_webp_data(WebPData* data) { WebPDataClear(data); }
using WebPDataOwner = COwner<WebPData, clear_webp_data>;
