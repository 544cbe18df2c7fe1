#pragma once
#include "core/options.h"

// A run never destroys its own input: an output that is one of the run's frames, however its path
// is spelled (relative, "..", links of either kind), raises "The output file is one of the
// frames." before anything changes, and so does an output that is the file on standard input that
// the frames come from. Files are compared by identity, not by name.
void refuse_frame_as_output(const Options& options);
