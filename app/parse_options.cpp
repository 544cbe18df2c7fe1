#include "app/parse_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

using platform::NativeString;
using ArgumentMap = std::map<NativeString, NativeString>;

using platform::NativeChar;

NativeString required(const ArgumentMap& arguments, const NativeChar* option) {
  const auto found = arguments.find(option);
  if (found == arguments.end() || found->second.empty()) {
    throw std::runtime_error("Missing required encoder argument.");
  }
  return found->second;
}

// The C library's conversion to long in base 10 for either kind of string (one goes unused).
[[maybe_unused]] long to_long(const char* text, char** end) { return std::strtol(text, end, 10); }
[[maybe_unused]] long to_long(const wchar_t* text, wchar_t** end) {
  return std::wcstol(text, end, 10);
}

// Parses like strtol in base 10: leading white space, one optional sign, digits. A value below
// `least` is "not positive" (the messages hosts know, whether 0 is allowed or not).
std::int32_t integer_from(const NativeString& text, const char* name, std::int32_t least) {
  const NativeChar* begin = text.c_str();
  NativeChar* end = nullptr;
  errno = 0;
  const long value = to_long(begin, &end);
  if (end == begin || errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error(std::string(name) + " must be an integer.");
  }
  if (static_cast<std::size_t>(end - begin) != text.size() || value < least) {
    throw std::runtime_error(std::string(name) + " must be positive.");
  }
  return static_cast<std::int32_t>(value);
}

std::int32_t positive_integer(const NativeString& text, const char* name) {
  return integer_from(text, name, 1);
}

// Read as the whole numbers are, any sign allowed: whatever is not one is "not an integer".
std::int32_t signed_integer(const NativeString& text, const char* name) {
  const NativeChar* begin = text.c_str();
  NativeChar* end = nullptr;
  errno = 0;
  const long value = to_long(begin, &end);
  if (end == begin || static_cast<std::size_t>(end - begin) != text.size() || errno == ERANGE ||
      value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error(std::string(name) + " must be an integer.");
  }
  return static_cast<std::int32_t>(value);
}

bool is_one_of(const NativeString& value, std::initializer_list<const NativeChar*> choices) {
  for (const NativeChar* choice : choices) {
    if (value == choice) return true;
  }
  return false;
}

Options::FrameStream frame_stream(const NativeString& value) {
  if (value == NATIVE_TEXT("png")) return Options::FrameStream::kPng;
  if (value == NATIVE_TEXT("bgra")) return Options::FrameStream::kBgra;
  if (value == NATIVE_TEXT("rgba")) return Options::FrameStream::kRgba;
  throw std::runtime_error("frames-stdin must be png, bgra, or rgba.");
}

constexpr const char* kLimits = "MP4 frame rate or frame count exceeds the Tovrin limit.";
constexpr const char* kNotAFraction = "frame-rate must be a fraction N/D of whole numbers.";

// One side of "N/D": an optional sign and digits, nothing else; the sign says whether it is
// negative. More digits than any rate needs are no whole number of this program's range.
std::int64_t fraction_part(const NativeString& text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) at = 1;
  if (at == text.size() || text.size() - at > 18) throw std::runtime_error(kNotAFraction);
  std::int64_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') throw std::runtime_error(kNotAFraction);
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

// "--frame-rate N/D": in lowest terms, from one frame a minute to the limit of 120 a second.
FrameRate frame_rate_from(const NativeString& text) {
  const std::size_t slash = text.find('/');
  if (slash == NativeString::npos) throw std::runtime_error(kNotAFraction);
  const std::int64_t frames = fraction_part(text.substr(0, slash));
  const std::int64_t seconds = fraction_part(text.substr(slash + 1));
  if (frames <= 0 || seconds <= 0) throw std::runtime_error("frame-rate must be positive.");
  const std::int64_t common = std::gcd(frames, seconds);
  const std::int64_t least_frames = frames / common;
  const std::int64_t least_seconds = seconds / common;
  // Terms of up to 18 digits: their products with 60 and 120 need more than 64 bits.
  __extension__ using Int128 = __int128;
  if (Int128{least_frames} * 60 < least_seconds) {
    throw std::runtime_error("frame-rate must be at least one frame a minute.");
  }
  if (least_frames > Int128{least_seconds} * 120) throw std::runtime_error(kLimits);
  // A rate within the limits whose terms are larger than any other number of the command line.
  if (least_frames > std::numeric_limits<std::int32_t>::max() ||
      least_seconds > std::numeric_limits<std::int32_t>::max()) {
    throw std::runtime_error(kNotAFraction);
  }
  return {static_cast<std::int32_t>(least_frames), static_cast<std::int32_t>(least_seconds)};
}

// "--background RRGGBB": six hexadecimal digits, either case.
BackgroundColour background_from(const NativeString& text) {
  const auto digit = [&](std::size_t at) -> int {
    const NativeChar c = text[at];
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::runtime_error("background must be six hexadecimal digits.");
  };
  if (text.size() != 6) throw std::runtime_error("background must be six hexadecimal digits.");
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint8_t>(digit(at) * 16 + digit(at + 1));
  };
  return {byte(0), byte(2), byte(4)};
}

// "--strict yes": every option is one the program reads, and no value is one that it would quietly
// turn into a default. Checked before anything else of the command line.
void refuse_what_strict_refuses(const ArgumentMap& arguments) {
  const auto strict = arguments.find(NATIVE_TEXT("--strict"));
  if (strict == arguments.end() || strict->second != NATIVE_TEXT("yes")) return;
  static const std::initializer_list<const NativeChar*> kOptions = {
      NATIVE_TEXT("--format"),          NATIVE_TEXT("--frames-dir"),
      NATIVE_TEXT("--output"),          NATIVE_TEXT("--width"),
      NATIVE_TEXT("--height"),          NATIVE_TEXT("--fps"),
      NATIVE_TEXT("--frame-count"),     NATIVE_TEXT("--quality"),
      NATIVE_TEXT("--progress"),        NATIVE_TEXT("--alpha"),
      NATIVE_TEXT("--threads"),         NATIVE_TEXT("--read-ahead"),
      NATIVE_TEXT("--frames-stdin"),    NATIVE_TEXT("--frame-rate"),
      NATIVE_TEXT("--frame-durations"), NATIVE_TEXT("--audio"),
      NATIVE_TEXT("--audio-offset"),    NATIVE_TEXT("--strict"),
      NATIVE_TEXT("--background"),      NATIVE_TEXT("--replace-output")};
  const auto value_is = [&](const NativeChar* option,
                            std::initializer_list<const NativeChar*> values) {
    const auto found = arguments.find(option);
    return found == arguments.end() || is_one_of(found->second, values);
  };
  bool known = true;
  for (const auto& [name, value] : arguments) known = known && is_one_of(name, kOptions);
  if (!known ||
      !value_is(NATIVE_TEXT("--quality"),
                {NATIVE_TEXT("high"), NATIVE_TEXT("balanced"), NATIVE_TEXT("compact")}) ||
      !value_is(NATIVE_TEXT("--alpha"), {NATIVE_TEXT("keep")}) ||
      !value_is(NATIVE_TEXT("--progress"), {NATIVE_TEXT("lines")})) {
    throw std::runtime_error("Unknown option or value under --strict.");
  }
}

// The "--name value" pairs up to the first argument that is not one; false when there is one.
bool read_pairs(int argc, const NativeChar* const* argv, ArgumentMap& arguments) {
  for (int i = 1; i < argc; i += 2) {
    const NativeString name = argv[i];
    if (name.rfind(NATIVE_TEXT("--"), 0) != 0 || i + 1 >= argc) return false;
    arguments[name] = argv[i + 1];
  }
  return true;
}

}  // namespace

bool asks_for_progress_lines(int argc, const NativeChar* const* argv) {
  ArgumentMap arguments;
  read_pairs(argc, argv, arguments);
  const auto progress = arguments.find(NATIVE_TEXT("--progress"));
  return progress != arguments.end() && progress->second == NATIVE_TEXT("lines");
}

Options parse_options(int argc, const NativeChar* const* argv) {
  ArgumentMap arguments;
  if (!read_pairs(argc, argv, arguments)) {
    throw std::runtime_error("Expected --name value arguments.");
  }
  refuse_what_strict_refuses(arguments);

  Options options;
  options.format = required(arguments, NATIVE_TEXT("--format"));
  const auto frames_stdin = arguments.find(NATIVE_TEXT("--frames-stdin"));
  const bool frames_from_stdin = frames_stdin != arguments.end();
  if (!frames_from_stdin) options.frames_dir = required(arguments, NATIVE_TEXT("--frames-dir"));
  options.output = required(arguments, NATIVE_TEXT("--output"));
  options.width = positive_integer(required(arguments, NATIVE_TEXT("--width")), "width");
  options.height = positive_integer(required(arguments, NATIVE_TEXT("--height")), "height");
  // With "--frame-rate" the rate is read last of all, and "--fps" is not required.
  const auto frame_rate = arguments.find(NATIVE_TEXT("--frame-rate"));
  const bool rate_as_fraction = frame_rate != arguments.end();
  if (!rate_as_fraction) {
    options.fps = {positive_integer(required(arguments, NATIVE_TEXT("--fps")), "fps"), 1};
  }
  options.frame_count =
      positive_integer(required(arguments, NATIVE_TEXT("--frame-count")), "frame-count");
  if (const auto quality = arguments.find(NATIVE_TEXT("--quality")); quality != arguments.end()) {
    options.quality = quality->second;
  }

  if (!is_one_of(options.format, {NATIVE_TEXT("mp4"), NATIVE_TEXT("webp"), NATIVE_TEXT("webm")})) {
    throw std::runtime_error("format must be mp4, webp, or webm.");
  }
  if (options.format != NATIVE_TEXT("webp") &&
      (options.width % 2 != 0 || options.height % 2 != 0)) {
    throw std::runtime_error("MP4 and WebM width and height must be even.");
  }
  if (options.width > 16000 || options.height > 16000) {
    throw std::runtime_error("MP4 dimensions exceed the Tovrin limit.");
  }
  if (options.fps.frames > 120 || options.frame_count > 36000) throw std::runtime_error(kLimits);
  if (!is_one_of(options.quality,
                 {NATIVE_TEXT("high"), NATIVE_TEXT("balanced"), NATIVE_TEXT("compact")})) {
    options.quality = NATIVE_TEXT("balanced");
  }
  if (const auto progress = arguments.find(NATIVE_TEXT("--progress"));
      progress != arguments.end()) {
    options.progress_lines = progress->second == NATIVE_TEXT("lines");
  }
  if (const auto alpha = arguments.find(NATIVE_TEXT("--alpha")); alpha != arguments.end()) {
    options.keep_alpha = alpha->second == NATIVE_TEXT("keep");
  }
  // H.264 in MP4 has no alpha here; dropping it would report success for a file the host did not
  // ask for. Refused with the other checks of the command line, before any service starts.
  if (options.keep_alpha && options.format == NATIVE_TEXT("mp4")) {
    throw std::runtime_error("The mp4 format cannot keep alpha.");
  }
  if (const auto threads = arguments.find(NATIVE_TEXT("--threads")); threads != arguments.end()) {
    options.threads = positive_integer(threads->second, "threads");
  }
  if (const auto ahead = arguments.find(NATIVE_TEXT("--read-ahead")); ahead != arguments.end()) {
    options.read_ahead = ahead->second == NATIVE_TEXT("auto")
                             ? Options::kReadAheadAuto
                             : integer_from(ahead->second, "read-ahead", 0);
  }
  if (frames_from_stdin) {
    options.frames_stdin = frame_stream(frames_stdin->second);
    if (arguments.contains(NATIVE_TEXT("--frames-dir"))) {
      throw std::runtime_error("Frames come from --frames-dir or --frames-stdin, not both.");
    }
  }
  // Its file is read before the run starts, once every check of the command line has passed.
  if (const auto durations = arguments.find(NATIVE_TEXT("--frame-durations"));
      durations != arguments.end()) {
    options.frame_durations_file = durations->second;
  }
  if (rate_as_fraction) {
    if (arguments.contains(NATIVE_TEXT("--fps"))) {
      throw std::runtime_error("Give --fps or --frame-rate, not both.");
    }
    options.fps = frame_rate_from(frame_rate->second);
  }
  if (const auto offset = arguments.find(NATIVE_TEXT("--audio-offset"));
      offset != arguments.end()) {
    options.audio_offset_ms = signed_integer(offset->second, "audio-offset");
  }
  if (const auto audio = arguments.find(NATIVE_TEXT("--audio")); audio != arguments.end()) {
    if (options.format == NATIVE_TEXT("webp")) {
      throw std::runtime_error("The webp format cannot carry sound.");
    }
    options.audio_file = audio->second;
  }
  if (const auto background = arguments.find(NATIVE_TEXT("--background"));
      background != arguments.end()) {
    options.background = background_from(background->second);
    if (options.keep_alpha) {
      throw std::runtime_error("background and alpha keep exclude each other.");
    }
  }
  if (const auto replace = arguments.find(NATIVE_TEXT("--replace-output"));
      replace != arguments.end()) {
    if (replace->second != NATIVE_TEXT("when-done")) {
      throw std::runtime_error("replace-output must be when-done.");
    }
    options.replace_when_done = true;
  }
  return options;
}
