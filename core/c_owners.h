#pragma once
// The owner of a C library's handle: a std::unique_ptr that hands the handle to the library's own
// release function, so it is released on every path, in the reverse order of the owners' scope.
// Each library's owners are named beside the code that uses them; this layer knows no library.
#include <memory>

// unique_ptr never passes a null handle.
template <auto release>
struct CRelease {
  template <class Handle>
  void operator()(Handle* handle) const {
    release(handle);
  }
};

template <class Handle, auto release>
using COwner = std::unique_ptr<Handle, CRelease<release>>;
