#pragma once
// The program's media types, buffers, samples and attribute store are mfplat's own. The recorder
// watches them through their vtables, which every object of a kind shares: the calls that the MP4
// path makes on them are logged (and can be failed) like the writer's own, and each object's
// last release is logged as "free <name>". Objects are named by kind in the order they are
// first seen: type1, type2, buffer1, sample1, attributes1.
#include <string>

#include "tests/recording_sink_writer/media_foundation_c.h"

namespace recorder {

// Hooks the vtables, once; to be called before the program creates any watched object but the
// creation attributes, which it passes here.
void watch_media_objects(IMFAttributes* creation_attributes);

// The object's name, given on first sight.
std::string object_name(const void* object, const char* kind);
// Logs "free <name>" for a named object whose last reference has gone.
void note_released(const void* object, ULONG references);

// While one exists, calls on watched objects are the recorder's own: made, not recorded.
class Quiet {
 public:
  Quiet();
  ~Quiet();
  Quiet(const Quiet&) = delete;
  Quiet& operator=(const Quiet&) = delete;
};

}  // namespace recorder
