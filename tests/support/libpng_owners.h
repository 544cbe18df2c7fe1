#pragma once
// Owners for libpng's handles, for the checks and benchmarks that decode with libpng.
#include <png.h>

#include "core/c_owners.h"

// libpng's reader and its info record, which are only released together.
struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
};
inline void destroy_read_structs(PngReadStructs* structs) {
  png_destroy_read_struct(&structs->png, &structs->info, nullptr);
}
using PngReadOwner = COwner<PngReadStructs, destroy_read_structs>;
using PngImageOwner = COwner<png_image, png_image_free>;
