#pragma once
#include "core/options.h"

// Clears the output path before a run reads any frame, so a run never appends to or keeps an
// earlier file. An output that is one of the run's frames, however its path is spelled, raises
// "The output file is one of the frames." and nothing changes. Otherwise whatever file is there
// is removed: nothing there (or a failed query) is fine; an entry that cannot be removed (a
// directory, a device, a protected file, another run's output) raises "The existing animation
// output could not be replaced.".
void replace_output(const Options& options);
