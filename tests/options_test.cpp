// The command line as a host sees it: exit code, standard output and standard error, byte for
// byte, for every check of the options in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/parse_options.h"
#include "app/version.h"
#include "tests/support/encoder_run.h"
#include "tests/support/failure_of.h"
#include "tests/support/native_text.h"
#include "tests/support/run_program.h"
#include "tests/support/test_files.h"

namespace {

using test_support::run_program;

// One run of the program and everything it must answer. The arguments leave out the program's own
// name, label identifies the case in a failure, and out and err are compared whole, line ends
// included.
struct CommandCase {
  const char* label;
  std::vector<std::string> arguments;
  int exit_code;
  std::string out;
  std::string err;
};

// A complete, valid command line with options replaced (or removed when value is null); an option
// changed a second time is given again at the end, so that the line holds it twice. Its frames
// directory does not exist, so a run that passes every check fails at the first frame.
std::vector<std::string> with(std::vector<std::pair<std::string, const char*>> changes) {
  // Both are static so that all calls share one directory, which is there until the test program
  // ends, and so that the pointer taken from output stays valid. As the directory exists, the
  // default output path gives a run no reason to fail.
  static const test_support::TempDir output_dir;
  static const std::string output = output_dir / "out";
  // The defaults are built anew on each call, so changes made for one case do not reach the next.
  std::vector<std::pair<std::string, const char*>> options = {
      {"--format", "webm"},         {"--frames-dir", "/nonexistent-frames"},
      {"--output", output.c_str()}, {"--width", "64"},
      {"--height", "32"},           {"--fps", "30"},
      {"--frame-count", "3"}};
  // The names changed so far in this call, kept to notice when one comes a second time.
  std::vector<std::string> changed;
  for (const auto& change : changes) {
    // Looked up before the name is added; the other way round, every change would count as a
    // repeat.
    const bool again = std::find(changed.begin(), changed.end(), change.first) != changed.end();
    changed.push_back(change.first);
    const auto option = std::find_if(options.begin(), options.end(), [&](const auto& option) {
      return option.first == change.first;
    });
    // The first change to a default option replaces its value in place. A repeat, or a name that
    // is not among the defaults, goes to the end. So {"--width", "7"} followed by {"--width", "8"}
    // leaves --width 7 in its usual position and adds --width 8 as the last pair.
    if (option != options.end() && !again) {
      option->second = change.second;
    } else {
      options.push_back(change);
    }
  }
  std::vector<std::string> arguments;
  for (const auto& [name, value] : options) {
    // Null drops the name together with its value, while an empty string is still passed as an
    // empty argument; the cases need both, to tell a missing option from an empty one.
    if (value == nullptr) continue;
    arguments.push_back(name);
    arguments.push_back(value);
  }
  return arguments;
}

using test_support::error_line;

// A case either stops at one check, with that check's message, or passes them all and stops at the
// missing frames directory. Both end with exit code 1, so it is the message that tells them apart.
// Cases with two faults fix the order: unknown names under --strict are reported before missing
// options, the frame limits before MP4's refusal of alpha, that refusal before the threads, and
// the threads before the read-ahead.
TEST(CommandLine, ModesChecksAndMessagesInOrder) {
  // The usage text stands by itself, without the wrapping that error_line gives the other
  // messages. In the table it belongs to the run without arguments, which is also the one case
  // that ends with exit code 2.
  const std::string usage =
      "Usage: tovrin_video_encoder.exe --format mp4|webp|webm --frames-dir PATH --output FILE "
      "--width N --height N --fps N --frame-count N --quality high|balanced|compact" +
      std::string(test_support::kLineEnd);
  // The shape of the whole line is judged before its content: one malformed pair gives this
  // message even though required options are missing too. --version counts as a mode only when it
  // stands alone and in lower case.
  const std::string pairs = error_line("Expected --name value arguments.");
  // An empty frames directory counts as missing, and so does a line with neither --fps nor
  // --frame-rate. A lone pair such as --version x is well formed, so it gets past the check of
  // pairs and ends here.
  const std::string missing = error_line("Missing required encoder argument.");
  // WebP is exempt, so width 101 passes there. Evenness is checked before size: 16001 gives this
  // message for MP4 but the size message for WebP.
  const std::string even = error_line("MP4 and WebM width and height must be even.");
  // The largest accepted side is 16000. 2147483646 is even, so with WebM it gets past the evenness
  // check and has to be caught by the limit.
  const std::string dimensions = error_line("MP4 dimensions exceed the Tovrin limit.");
  // 120 frames a second and 36000 frames still pass. A fraction is held to the same rate, so 240/2
  // passes and 241/2, which is 120.5, does not. The message also covers a WebP animation too long
  // for its clock: 36000 frames of one minute make 36000 * 60000 = 2160000000 milliseconds, more
  // than 2147483647.
  const std::string limits = error_line("MP4 frame rate or frame count exceeds the Tovrin limit.");
  // A run that passes every check fails later, at the missing frames directory.
  const std::string passes = error_line("Open PNG frame failed (HRESULT 0x80070003).");

  // Many cases come in pairs that differ in one detail, such as a value on either side of a limit
  // or the same fault with and without --strict, so that a change in one check shows up as one
  // failing label. A new case belongs beside those of its option, with a second fault added where
  // the order of checks matters.
  std::vector<CommandCase> cases = {
      {"no arguments", {}, 2, "", usage},
      {"version",
       {"--version"},
       0,
       "Tovrin Native Motion Encoder " TOVRIN_VERSION + std::string(test_support::kLineEnd),
       ""},
      {"version, wrong case", {"--VERSION"}, 1, "", pairs},
      {"formats among pairs is an ordinary pair", {"--formats", "x"}, 1, "", missing},
      {"single other argument", {"--format"}, 1, "", pairs},
      {"name without dashes", {"format", "webm"}, 1, "", pairs},
      {"odd count", {"--format", "webm", "--width"}, 1, "", pairs},
      {"malformed pair reported before missing options",
       {"--format", "webm", "x", "y"},
       1,
       "",
       pairs},
      {"version among pairs is an ordinary pair", {"--version", "x"}, 1, "", missing},
      {"missing output", with({{"--output", nullptr}}), 1, "", missing},
      {"empty frames dir", with({{"--frames-dir", ""}}), 1, "", missing},
      {"bad format but missing output", with({{"--format", "gif"}, {"--output", nullptr}}), 1, "",
       missing},
      {"width checked before height is looked up",
       with({{"--width", "abc"}, {"--height", nullptr}}), 1, "",
       error_line("width must be an integer.")},
      {"height", with({{"--height", "0"}}), 1, "", error_line("height must be positive.")},
      {"fps", with({{"--fps", "-3"}}), 1, "", error_line("fps must be positive.")},
      {"frame count", with({{"--frame-count", "x"}}), 1, "",
       error_line("frame-count must be an integer.")},
      {"format case matters", with({{"--format", "MP4"}}), 1, "",
       error_line("format must be mp4, webp, or webm.")},
      {"odd width for webm", with({{"--width", "101"}}), 1, "", even},
      {"odd width for mp4", with({{"--format", "mp4"}, {"--width", "101"}}), 1, "", even},
      {"odd width for webp passes", with({{"--format", "webp"}, {"--width", "101"}}), 1, "",
       passes},
      {"16001 is odd for mp4", with({{"--format", "mp4"}, {"--width", "16001"}}), 1, "", even},
      {"16001 for webp", with({{"--format", "webp"}, {"--width", "16001"}}), 1, "", dimensions},
      {"2147483647 for webp", with({{"--format", "webp"}, {"--height", "2147483647"}}), 1, "",
       dimensions},
      {"2147483646", with({{"--height", "2147483646"}}), 1, "", dimensions},
      {"16000 passes", with({{"--width", "16000"}}), 1, "", passes},
      {"121 fps", with({{"--format", "webp"}, {"--fps", "121"}}), 1, "", limits},
      {"36001 frames", with({{"--frame-count", "36001"}}), 1, "", limits},
      {"120 fps and 36000 frames pass", with({{"--fps", "120"}, {"--frame-count", "36000"}}), 1, "",
       passes},
      {"last occurrence wins", with({{"--width", "7"}, {"--width", "8"}}), 1, "", passes},
      {"last occurrence wins, also where it fails", with({{"--fps", "30"}, {"--fps", "x"}}), 1, "",
       error_line("fps must be an integer.")},
      {"last occurrence wins for an optional one", with({{"--threads", "0"}, {"--threads", "2"}}),
       1, "", passes},
      {"unknown options are ignored", with({{"--Width", "x"}, {"--colour", "red"}}), 1, "", passes},
      {"unknown quality becomes balanced", with({{"--quality", "best"}}), 1, "", passes},
      // MP4 cannot keep alpha: refused once every check has passed, before any frame is read.
      {"alpha kept for mp4", with({{"--format", "mp4"}, {"--alpha", "keep"}}), 1, "",
       error_line("The mp4 format cannot keep alpha.")},
      {"checks come before the alpha refusal",
       with({{"--format", "mp4"}, {"--alpha", "keep"}, {"--fps", "121"}}), 1, "", limits},
      {"alpha kept for webm and webp", with({{"--alpha", "keep"}}), 1, "", passes},
      {"other alpha values are ignored", with({{"--alpha", "Keep"}, {"--format", "webp"}}), 1, "",
       passes},
      // The host's thread count is read like the other numbers, once every other check passed.
      {"threads", with({{"--threads", "2"}}), 1, "", passes},
      {"more threads than CPUs", with({{"--threads", "1000"}}), 1, "", passes},
      {"zero threads", with({{"--threads", "0"}}), 1, "", error_line("threads must be positive.")},
      {"threads with a unit", with({{"--threads", "2x"}}), 1, "",
       error_line("threads must be positive.")},
      {"empty threads", with({{"--threads", ""}}), 1, "",
       error_line("threads must be an integer.")},
      {"threads too large", with({{"--threads", "2147483648"}}), 1, "",
       error_line("threads must be an integer.")},
      {"checks come before the threads",
       with({{"--threads", "x"}, {"--format", "mp4"}, {"--alpha", "keep"}}), 1, "",
       error_line("The mp4 format cannot keep alpha.")},
      // The read-ahead likewise, 0 and "auto" besides the positive figures, read last of all.
      {"read-ahead", with({{"--read-ahead", "3"}}), 1, "", passes},
      {"zero read-ahead", with({{"--read-ahead", "0"}}), 1, "", passes},
      {"read-ahead auto", with({{"--read-ahead", "auto"}}), 1, "", passes},
      {"more read-ahead than frames", with({{"--read-ahead", "100000"}}), 1, "", passes},
      {"negative read-ahead", with({{"--read-ahead", "-1"}}), 1, "",
       error_line("read-ahead must be positive.")},
      {"read-ahead Auto", with({{"--read-ahead", "Auto"}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"read-ahead autox", with({{"--read-ahead", "autox"}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"read-ahead automatic", with({{"--read-ahead", "automatic"}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"read-ahead auto with a trailing space", with({{"--read-ahead", "auto "}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"read-ahead with a unit", with({{"--read-ahead", "2x"}}), 1, "",
       error_line("read-ahead must be positive.")},
      {"empty read-ahead", with({{"--read-ahead", ""}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"read-ahead too large", with({{"--read-ahead", "2147483648"}}), 1, "",
       error_line("read-ahead must be an integer.")},
      {"the threads come before the read-ahead", with({{"--read-ahead", "x"}, {"--threads", "0"}}),
       1, "", error_line("threads must be positive.")},
      {"checks come before the read-ahead",
       with({{"--read-ahead", "-2"}, {"--format", "mp4"}, {"--alpha", "keep"}}), 1, "",
       error_line("The mp4 format cannot keep alpha.")},
      // A rate as a fraction, in place of --fps, read after every other check.
      {"frame-rate in place of fps", with({{"--fps", nullptr}, {"--frame-rate", "30000/1001"}}), 1,
       "", passes},
      {"frame-rate with signs and in other terms",
       with({{"--fps", nullptr}, {"--frame-rate", "+60000/+2002"}}), 1, "", passes},
      {"frame-rate of one frame a minute", with({{"--fps", nullptr}, {"--frame-rate", "1/60"}}), 1,
       "", passes},
      {"frame-rate of 120", with({{"--fps", nullptr}, {"--frame-rate", "240/2"}}), 1, "", passes},
      {"frame-rate in huge terms",
       with({{"--fps", nullptr}, {"--frame-rate", "999999999999999999/999999999999999999"}}), 1, "",
       passes},
      {"frame-rate and fps", with({{"--frame-rate", "30/1"}}), 1, "",
       error_line("Give --fps or --frame-rate, not both.")},
      {"frame-rate and fps, the rate bad", with({{"--frame-rate", "x"}}), 1, "",
       error_line("Give --fps or --frame-rate, not both.")},
      {"neither fps nor frame-rate", with({{"--fps", nullptr}}), 1, "", missing},
      {"checks come before the frame-rate",
       with({{"--fps", nullptr}, {"--frame-rate", "x"}, {"--threads", "0"}}), 1, "",
       error_line("threads must be positive.")},
      // Under --strict yes nothing is quietly ignored or turned into a default; first of all.
      {"strict, all known",
       with({{"--strict", "yes"}, {"--quality", "high"}, {"--alpha", "keep"}, {"--threads", "2"}}),
       1, "", passes},
      {"strict, a misspelt option", with({{"--strict", "yes"}, {"--progess", "lines"}}), 1, "",
       error_line("Unknown option or value under --strict.")},
      {"strict, before the required ones",
       with({{"--strict", "yes"}, {"--frames-dir", nullptr}, {"--frmes-dir", "x"}}), 1, "",
       error_line("Unknown option or value under --strict.")},
      {"strict, a quality", with({{"--strict", "yes"}, {"--quality", "best"}}), 1, "",
       error_line("Unknown option or value under --strict.")},
      {"strict, an alpha", with({{"--strict", "yes"}, {"--alpha", "yes"}}), 1, "",
       error_line("Unknown option or value under --strict.")},
      {"strict, a progress", with({{"--strict", "yes"}, {"--progress", "line"}}), 1, "",
       error_line("Unknown option or value under --strict.")},
      {"strict other than yes", with({{"--strict", "no"}, {"--quality", "best"}}), 1, "", passes},
      // A background colour: six hexadecimal digits, not with alpha kept; after every other check.
      {"background", with({{"--background", "ffFF00"}}), 1, "", passes},
      {"background of five digits", with({{"--background", "fff00"}}), 1, "",
       error_line("background must be six hexadecimal digits.")},
      {"background with a hash", with({{"--background", "#ffff0"}}), 1, "",
       error_line("background must be six hexadecimal digits.")},
      {"background not hexadecimal", with({{"--background", "ggffff"}}), 1, "",
       error_line("background must be six hexadecimal digits.")},
      {"background and alpha kept", with({{"--background", "000000"}, {"--alpha", "keep"}}), 1, "",
       error_line("background and alpha keep exclude each other.")},
      {"checks come before the background", with({{"--background", "x"}, {"--threads", "0"}}), 1,
       "", error_line("threads must be positive.")},
      // Replacing the output only when done: one value, checked after every other check.
      {"replace-output when-done", with({{"--replace-output", "when-done"}}), 1, "", passes},
      {"strict, replace-output", with({{"--strict", "yes"}, {"--replace-output", "when-done"}}), 1,
       "", passes},
      {"replace-output other", with({{"--replace-output", "now"}}), 1, "",
       error_line("replace-output must be when-done.")},
      {"replace-output empty", with({{"--replace-output", ""}}), 1, "",
       error_line("replace-output must be when-done.")},
      {"replace-output after the background",
       with({{"--replace-output", "x"}, {"--background", "x"}}), 1, "",
       error_line("background must be six hexadecimal digits.")},
      // Under progress lines a failed check of the command line names its cause, even where the
      // pairs end early.
      {"a check's cause", with({{"--threads", "0"}, {"--progress", "lines"}}), 1,
       std::string("error_kind=arguments") + test_support::kLineEnd,
       error_line("threads must be positive.")},
      {"pairs that end early",
       {"--progress", "lines", "--width"},
       1,
       std::string("error_kind=arguments") + test_support::kLineEnd,
       error_line("Expected --name value arguments.")},
      // A sound track, for the two video formats; its offset read like the other numbers, with
      // any sign, once every other check passed.
      {"audio for webm, opened before any frame", with({{"--audio", "/nonexistent.wav"}}), 1, "",
       error_line("Open sound file failed (HRESULT 0x80070002).")},
      {"audio for webp", with({{"--format", "webp"}, {"--audio", "sound.wav"}}), 1, "",
       error_line("The webp format cannot carry sound.")},
      {"audio offset, negative", with({{"--audio-offset", "-250"}}), 1, "", passes},
      {"audio offset with a unit", with({{"--audio-offset", "250ms"}}), 1, "",
       error_line("audio-offset must be an integer.")},
      {"audio offset empty", with({{"--audio-offset", ""}}), 1, "",
       error_line("audio-offset must be an integer.")},
      {"audio offset too large", with({{"--audio-offset", "2147483648"}}), 1, "",
       error_line("audio-offset must be an integer.")},
      {"the offset before webp's refusal",
       with({{"--format", "webp"}, {"--audio", "s"}, {"--audio-offset", "x"}}), 1, "",
       error_line("audio-offset must be an integer.")},
      {"checks come before the sound", with({{"--audio-offset", "x"}, {"--threads", "0"}}), 1, "",
       error_line("threads must be positive.")},
      // WebP's times are signed 32-bit milliseconds: 36000 minutes do not fit, in WebM they do.
      {"webp of 36000 minutes",
       with({{"--format", "webp"},
             {"--fps", nullptr},
             {"--frame-rate", "1/60"},
             {"--frame-count", "36000"}}),
       1, "", limits},
      {"webm of 36000 minutes",
       with({{"--fps", nullptr}, {"--frame-rate", "1/60"}, {"--frame-count", "36000"}}), 1, "",
       passes},
      {"frame-rate 1/61", with({{"--fps", nullptr}, {"--frame-rate", "1/61"}}), 1, "",
       error_line("frame-rate must be at least one frame a minute.")},
      {"frame-rate 241/2", with({{"--fps", nullptr}, {"--frame-rate", "241/2"}}), 1, "", limits},
      {"frame-rate beyond any int", with({{"--fps", nullptr}, {"--frame-rate", "4294967296/1"}}), 1,
       "", limits},
      {"frame-rate whose terms pass no int",
       with({{"--fps", nullptr}, {"--frame-rate", "2147483659/2147483647"}}), 1, "",
       error_line("frame-rate must be a fraction N/D of whole numbers.")},
  };
  // None of these reads as two whole numbers with one slash between them. They lack a half, hold a
  // second slash, a decimal point, a blank or a doubled sign, have a letter O in place of a zero,
  // or run to 19 digits. They share their message with 2147483659/2147483647 in the table, whose
  // terms have no common factor and do not fit an int.
  for (const char* rate : {"30", "29.97", "30/", "/1001", "30/1/1", " 30/1", "30/1 ", "", "3O/1",
                           "30000/1001.0", "1234567890123456789/1", "30//1", "--30/1"}) {
    // The rate itself serves as the label. CommandCase keeps just the pointer, which stays valid
    // because it points to a string literal.
    cases.push_back({rate, with({{"--fps", nullptr}, {"--frame-rate", rate}}), 1, "",
                     error_line("frame-rate must be a fraction N/D of whole numbers.")});
  }
  // These are well formed, with at most one sign, but zero or negative in one half or both, and so
  // get a message of their own. A zero denominator has to be refused here, before anything can
  // divide by it.
  for (const char* rate : {"0/1", "30/0", "-30/1", "30/-1", "0/0"}) {
    cases.push_back({rate, with({{"--fps", nullptr}, {"--frame-rate", rate}}), 1, "",
                     error_line("frame-rate must be positive.")});
  }
  // Each case is a process of its own, started with exactly the arguments listed, so no state
  // passes from one case to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto result = run_program(test_support::encoder_program(), c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// The formats this installation writes: WebP and WebM always; MP4 with the H.264 module beside
// the program (on Windows where Media Foundation lists an H.264 encoder, which Wine 10 does
// without encoding through it, so there only the two are certain).
TEST(CommandLine, FormatsAreThoseThisInstallationWrites) {
  const auto result = run_program(test_support::encoder_program(), {"--formats"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // rfind with position 0 looks at the start of the text only, so this is a test for a prefix: it
  // accepts a line that goes on with ",mp4" as well as one that ends here.
  EXPECT_EQ(result.out.rfind("formats=webp,webm", 0), 0u) << result.out;
#ifndef _WIN32
  EXPECT_EQ(result.out, "formats=webp,webm,mp4\n");
#endif
}

// Puts a three-byte file at the output path and lets four runs fail at different checks: a number,
// MP4's alpha, the threads and the read-ahead. A run that had begun to create its output would
// have removed or replaced the file, so its size shows whether anything happened before the
// refusal.
TEST(CommandLine, NothingIsTouchedBeforeEveryCheckHasPassed) {
  test_support::TempDir dir;
  const std::string output = dir / "keep.webm";
  test_support::write_file(output, {1, 2, 3});
  const auto result = run_program(test_support::encoder_program(),
                                  with({{"--output", output.c_str()}, {"--fps", "0"}}));
  // The message is checked as well as the file, since a run stopped by some other check would say
  // nothing about this one.
  EXPECT_EQ(result.err, error_line("fps must be positive."));
  EXPECT_EQ(test_support::read_file(output).size(), 3u);
  // Nor when MP4 refuses to keep alpha.
  const auto alpha =
      run_program(test_support::encoder_program(),
                  with({{"--output", output.c_str()}, {"--format", "mp4"}, {"--alpha", "keep"}}));
  EXPECT_EQ(alpha.err, error_line("The mp4 format cannot keep alpha."));
  EXPECT_EQ(test_support::read_file(output).size(), 3u);
  // Nor when the thread count is bad.
  const auto threads = run_program(test_support::encoder_program(),
                                   with({{"--output", output.c_str()}, {"--threads", "-1"}}));
  EXPECT_EQ(threads.err, error_line("threads must be positive."));
  EXPECT_EQ(test_support::read_file(output).size(), 3u);
  // Nor when the read-ahead is bad.
  const auto ahead = run_program(test_support::encoder_program(),
                                 with({{"--output", output.c_str()}, {"--read-ahead", "-1"}}));
  EXPECT_EQ(ahead.err, error_line("read-ahead must be positive."));
  EXPECT_EQ(test_support::read_file(output).size(), 3u);
}

// A null failure means that the text is accepted and width must equal value; otherwise failure is
// the message expected and value is not looked at.
struct NumberCase {
  const char* text;
  int value;            // 0 when it fails
  const char* failure;  // the message of the failure
};

// These are the bare messages as parse_options raises them. The program's prefix and line end,
// which error_line adds for the cases above, are not part of them.
constexpr const char* kPositive = "width must be positive.";
constexpr const char* kInteger = "width must be an integer.";

// Two messages divide the bad texts. Where no digits can be read, or the number does not fit an
// int, the value is no integer. Where a number was read but is zero, negative or followed by
// anything else, it is called not positive, so "12abc" gets that message although 12 is above
// zero. At the lower edge, -2147483648 still fits and is not positive, while -2147483649 is no
// integer.
TEST(CommandLine, NumbersAreReadLikeStrtolInBaseTen) {
  // Leading blanks, a plus sign and leading zeros are accepted, as strtol does. In base ten "0x10"
  // stops after the 0 and "1e3" after the 1, and the text left over is what refuses them.
  // 2147483648 fits a 64-bit long but not a 32-bit one, and the longest number fits neither; the
  // answer has to be the same on every platform.
  const std::vector<NumberCase> cases = {
      {"5", 5, nullptr},
      {"+5", 5, nullptr},
      {" 5", 5, nullptr},
      {"\t5", 5, nullptr},
      {"007", 7, nullptr},
      // Read in full, so the limit check is what refuses it.
      {"2147483647", 0, "MP4 dimensions exceed the Tovrin limit."},
      {"5 ", 0, kPositive},
      {"0", 0, kPositive},
      {"-0", 0, kPositive},
      {"-3", 0, kPositive},
      {"12abc", 0, kPositive},
      {"0x10", 0, kPositive},
      {"1e3", 0, kPositive},
      {"abc", 0, kInteger},
      {"   ", 0, kInteger},
      {"+", 0, kInteger},
      {"-", 0, kInteger},
      {"2147483648", 0, kInteger},
      {"-2147483649", 0, kInteger},
      {"99999999999", 0, kInteger},
      {"99999999999999999999999", 0, kInteger},
      {"-2147483648", 0, kPositive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("value '") + c.text + "'");
    // The format is WebP because 5 and 7 are odd and would fail the evenness check of the other
    // two. The first entry takes the place of the program's name, which parse_options gets as
    // argv[0].
    std::vector<std::string> arguments = {
        "encoder", "--format", "webp", "--frames-dir", "d", "--output",      "o", "--width",
        c.text,    "--height", "2",    "--fps",        "1", "--frame-count", "1"};
    // parse_options is called in this process, not through the program, so that the parsed width
    // itself can be compared.
    const test_support::NativeArguments native(arguments);
    if (c.failure == nullptr) {
      EXPECT_EQ(parse_options(native.argc(), native.argv()).width, c.value);
      continue;
    }
    // failure_of runs the call and hands back what it failed with, so the exact message can be
    // compared.
    EXPECT_EQ(
        test_support::failure_of([&] { parse_options(native.argc(), native.argv()); }).message,
        c.failure);
  }
}

// The line is read strictly in pairs: the "--width" after "--output" is that option's value, and
// the next "--width" is a name again. The blanks around the directory must survive, since they may
// be part of a real path.
TEST(CommandLine, RecordHoldsValuesExactlyAsGiven) {
  using test_support::native;
  test_support::NativeArguments arguments(
      {"encoder", "--format", "mp4", "--frames-dir", " dir with spaces/ ", "--output", "--width",
       "--width", "10", "--height", "20", "--fps", "30", "--frame-count", "25", "--quality", ""});
  const Options options = parse_options(arguments.argc(), arguments.argv());
  EXPECT_EQ(options.format, native("mp4"));
  EXPECT_EQ(options.frames_dir, native(" dir with spaces/ "));
  EXPECT_EQ(options.output, native("--width"));  // a value may itself begin with "--"
  EXPECT_EQ(options.width, 10);
  EXPECT_EQ(options.height, 20);
  // A plain --fps of 30 is kept as the fraction 30/1, the same form that --frame-rate gives, so
  // later code has one kind of rate to deal with.
  EXPECT_EQ(options.fps.frames, 30);
  EXPECT_EQ(options.fps.seconds, 1);
  EXPECT_EQ(options.frame_count, 25);
  // The quality given is an empty string, which is not an error but falls back to the default.
  EXPECT_EQ(options.quality, native("balanced"));
  for (const char* quality : {"high", "balanced", "compact"}) {
    // Entry 16 is the value of --quality, counted from the program's name at 0. Whoever adds or
    // removes an argument above has to adjust this number here and below.
    arguments.set(16, quality);
    EXPECT_EQ(parse_options(arguments.argc(), arguments.argv()).quality, native(quality));
  }
  // The names are matched with their case, so this one falls back to the default as well.
  arguments.set(16, "HIGH");
  EXPECT_EQ(parse_options(arguments.argc(), arguments.argv()).quality, native("balanced"));
  // The last three checks are about options the line does not give. For the threads, 0 can only
  // mean "not given", because the command line refuses a 0 from the host.
  EXPECT_FALSE(parse_options(arguments.argc(), arguments.argv()).keep_alpha);
  EXPECT_EQ(parse_options(arguments.argc(), arguments.argv()).threads, 0);
  EXPECT_EQ(parse_options(arguments.argc(), arguments.argv()).read_ahead, 0);
}

// The value has to match in full, case and length included. Anything else means that alpha is not
// kept, and without --strict it raises no error, so a trailing blank is enough to lose it.
TEST(CommandLine, AlphaIsKeptOnlyForExactlyKeep) {
  for (const auto& [value, kept] : {std::pair{"keep", true}, std::pair{"Keep", false},
                                    std::pair{"", false}, std::pair{"keep ", false}}) {
    SCOPED_TRACE(std::string("value '") + value + "'");
    // WebM is used because MP4 would refuse "keep" before there was a record to look at; the 2 x 2
    // size is the smallest that passes the check for even sides.
    const test_support::NativeArguments arguments(
        {"encoder", "--format", "webm", "--frames-dir", "d", "--output", "o", "--width", "2",
         "--height", "2", "--fps", "1", "--frame-count", "1", "--alpha", value});
    EXPECT_EQ(parse_options(arguments.argc(), arguments.argv()).keep_alpha, kept);
  }
}

}  // namespace
