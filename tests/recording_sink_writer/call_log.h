#pragma once
// What the recording sink writer writes down, one line per call, into the file that the test
// names in TOVRIN_RECORDER_LOG; and the failure the test injects: TOVRIN_RECORDER_FAIL holds
// "<call>" or "<call>#<n>" (the n-th call whose line starts with <call>, else the first), and
// TOVRIN_RECORDER_STATUS the status to answer it with, in hexadecimal. Test-only: the program
// itself reads no environment variable.
#include <string>

#include "tests/recording_sink_writer/media_foundation_c.h"

namespace recorder {

void log_line(const std::string& line);

HRESULT injected_status(const std::string& call);
std::string status_text(HRESULT status);

// Answers the call with the injected status, or makes it; either way the call's line is logged,
// with " -> 0x........" after it when the answer is a failure.
template <typename Call>
HRESULT recorded(const std::string& call, Call&& make_call) {
  HRESULT status = injected_status(call);
  if (SUCCEEDED(status)) status = make_call();
  log_line(FAILED(status) ? call + " -> " + status_text(status) : call);
  return status;
}

// The names of the keys and values that the MP4 path uses; any other GUID in braces.
std::string guid_name(const GUID& guid);
// Every item of a store in its own order: "{KEY KIND VALUE; ...}", where a UINT64 reads
// "upper:lower".
std::string attributes_text(IMFAttributes* attributes);
std::string utf8(const wchar_t* text);

}  // namespace recorder
