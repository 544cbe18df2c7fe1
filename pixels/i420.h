#pragma once
// BGRA to I420 (BT.601, limited range) with exact integer arithmetic. Width and height must be
// even. Only the width x height luma area and the half-size chroma areas are written; bytes past
// them in each row are left alone.
#include <cstdint>

struct I420Planes {
  std::uint8_t* y;
  std::uint8_t* u;
  std::uint8_t* v;
  int y_stride;
  int u_stride;
  int v_stride;
};

// The fastest conversion this processor supports.
void convert_bgra_to_i420(const std::uint8_t* bgra, int width, int height, const I420Planes& out);

// The plain reference, kept to check the fast paths against.
void convert_bgra_to_i420_reference(const std::uint8_t* bgra, int width, int height,
                                    const I420Planes& out);
