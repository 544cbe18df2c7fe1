#include "tests/support/wine.h"

#include <windows.h>

namespace test_support {

std::string wine_version() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
  if (found == nullptr) return "";
  using WineGetVersion = const char* (*)();
  return reinterpret_cast<WineGetVersion>(reinterpret_cast<void (*)()>(found))();
}

}  // namespace test_support
