#pragma once
// The cause of a frame that could not be taken, where its failure names none of its own: a
// status means one thing for a frame and another for the output.
#include "core/failure.h"

// A missing file or folder is a missing frame; no access, or a read that failed, an unreadable
// one; memory is memory; anything else the decoder said is a damaged frame.
void name_frame_cause(Failure& failure);
