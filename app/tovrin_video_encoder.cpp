#include "app/run.h"

#ifdef _WIN32
// The arguments are used as the host passed them: the runtime must not expand wildcards in them,
// whatever the toolchain's default.
extern "C" {
int _dowildcard = 0;
}

int wmain(int argc, wchar_t** argv) { return run(argc, argv); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
