#include "app/run.h"

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>

// The arguments are used as the host passed them: the runtime must not expand wildcards in them,
// whatever the toolchain's default.
extern "C" {
int _dowildcard = 0;
}

// Nobody sees a window of a headless child, so nothing may wait for a click: no box for a
// critical error (a drive without its disk), for a file that OpenFile cannot find, or for a
// crash, which then ends the process with the exception's code as its exit status. The C
// runtime's own messages (an abort) go to standard error instead of a box.
int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  _set_error_mode(_OUT_TO_STDERR);
  return run(argc, argv);
}
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
