// Frames on standard input, as a host pipes them: the same file and lines as from frame files,
// the lines of every way a stream can go wrong, and a host that reads nothing until it has
// written every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/frame_reads.h"
#include "tests/support/platform_services.h"
#include "tests/support/run_with_input.h"
#include "tests/support/test_files.h"
#include "tests/support/webm_blocks.h"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

namespace {

using test_support::Animation;
using test_support::Bytes;
using test_support::InputRun;
using test_support::InputRunResult;
using test_support::Workspace;

std::string as_text(const std::vector<unsigned char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The frames' files one after another, or their pixels in either byte order.
std::string stream_of(const Workspace& workspace, const Animation& animation,
                      const std::string& format, int frames) {
  std::string stream;
  const test_support::FramePainter paint = test_support::example_painter(animation);
  for (int index = 0; index < frames; ++index) {
    if (format == "png") {
      stream += as_text(test_support::read_file(test_support::frame_file(workspace.frames, index)));
      continue;
    }
    std::vector<std::uint8_t> pixels = paint(index);
    if (format == "bgra") {
      for (std::size_t at = 0; at < pixels.size(); at += 4) std::swap(pixels[at], pixels[at + 2]);
    }
    stream.append(pixels.begin(), pixels.end());
  }
  return stream;
}

// Lines as the program ends them on this system.
std::string native_lines(const std::string& lines) {
  std::string native;
  for (const char c : lines) {
    if (c == '\n') {
      native += test_support::kLineEnd;
    } else {
      native += c;
    }
  }
  return native;
}

std::string with_output(std::string lines, const std::string& from, const std::string& to) {
  const auto at = lines.find(from);
  if (at != std::string::npos) lines.replace(at, from.size(), to);
  return lines;
}

// What two runs on the same frames write alike: WebM's blocks (the muxer draws identifiers and
// a date anew), every other file whole.
void expect_same_output(const std::string& format, const std::string& a, const std::string& b) {
  const std::vector<unsigned char> first = test_support::read_file(a);
  const std::vector<unsigned char> second = test_support::read_file(b);
  if (format == "webm") {
    const test_support::WebmBlockReader first_blocks(Bytes(first.begin(), first.end()));
    const test_support::WebmBlockReader second_blocks(Bytes(second.begin(), second.end()));
    EXPECT_EQ(first_blocks.blocks(), second_blocks.blocks());
    EXPECT_EQ(first_blocks.alpha_mode(), second_blocks.alpha_mode());
  } else {
    EXPECT_TRUE(first == second) << a << " and " << b << " differ";
  }
}

// The test reads frame files itself, which on Windows needs the component runtime.
class FramesOnStandardInput : public test_support::PlatformServices {};

TEST_F(FramesOnStandardInput, MakeWhatTheSameFramesAsFilesMake) {
  const Animation animation{64, 48, 30, 5};
  const Workspace workspace(animation, test_support::example_painter(animation), "unused");
  struct Case {
    const char* format;
    std::vector<std::string> extra;
  };
  // MP4 at one thread: libx264's frame threads vary the stream from run to run.
  const Case cases[] = {
      {"webm", {}},
      {"webm", {"--alpha", "keep", "--read-ahead", "2"}},
      {"webm", {"--read-ahead", "auto", "--progress", "lines"}},
      {"webp", {}},
      {"webp", {"--read-ahead", "3", "--progress", "lines"}},
      {"mp4", {"--threads", "1"}},
      {"mp4", {"--threads", "1", "--read-ahead", "2"}},
  };
  for (const Case& c : cases) {
    const std::string format = c.format;
    if (format == "mp4" && !test_support::h264_encoder_available()) continue;
    std::string described = format;
    for (const std::string& word : c.extra) described += " " + word;
    SCOPED_TRACE(described);
    const std::string from_files = workspace.dir / ("files." + format);
    const test_support::ProgramResult files =
        test_support::run_encoder(format, animation, workspace.frames, from_files, c.extra);
    ASSERT_EQ(files.exit_code, 0) << files.err;
    for (const std::string stream_format : {"png", "bgra", "rgba"}) {
      SCOPED_TRACE(stream_format);
      const std::string from_stream = workspace.dir / (stream_format + "." + format);
      const InputRunResult stream = test_support::run_with_input(
          test_support::stdin_encoder_arguments(format, animation, stream_format, from_stream,
                                                c.extra),
          InputRun{stream_of(workspace, animation, stream_format, animation.frame_count)});
      EXPECT_EQ(stream.exit_code, 0) << stream.err;
      EXPECT_EQ(test_support::timeless_lines(with_output(stream.out, from_stream, from_files)),
                test_support::timeless_lines(files.out));
      EXPECT_EQ(stream.err, files.err);
      expect_same_output(format, from_files, from_stream);
    }
  }
}

// Every way a stream goes wrong ends the run with its line, after the failed frame's, with or
// without read-ahead; a stream that stays open is never waited on for more than the run needs.
TEST_F(FramesOnStandardInput, BadStreamsEndWithTheirLines) {
  const Animation animation{32, 24, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const std::string png0 = stream_of(workspace, animation, "png", 1);
  const std::string png1 = stream_of(workspace, animation, "png", 2).substr(png0.size());
  const std::string raw = stream_of(workspace, animation, "bgra", 1);

  // Frame 1 damaged inside its image data, as a file would be: the file's own line is expected.
  std::string damaged = png1;
  damaged[damaged.find("IDAT") + 10] ^= 0x55;
  test_support::write_file(workspace.dir / "damaged.png",
                           std::vector<unsigned char>(damaged.begin(), damaged.end()));
  const std::string damaged_line =
      test_support::read_failure(workspace.dir / "damaged.png", animation.width, animation.height);

  // A frame of another size.
  const Animation smaller{16, 12, 30, 1};
  const Workspace small(smaller, test_support::example_painter(smaller), "unused");
  const std::string small_png = stream_of(small, smaller, "png", 1);

  // A chunk far longer than a frame of this size may take, whose bytes never come.
  const std::string too_long = png0.substr(0, 8) + std::string("\x7f\xff\xff\xf0IDAT", 8);

  const std::string ended = "The frame stream ended before the last frame.";
  struct Case {
    const char* name;
    const char* stream_format;
    std::string input;
    bool keep_open;
    std::string lines;  // standard output, with --progress lines
    std::string error;
  };
  const Case cases[] = {
      {"empty", "png", "", false, "failed_frame=0\nerror_kind=frame_stream_ended\n", ended},
      {"ends between frames", "png", png0, false,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_stream_ended\n", ended},
      {"ends inside a raw frame", "bgra", raw + raw.substr(0, 100), false,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_stream_ended\n", ended},
      {"ends inside a chunk", "png", png0 + png1.substr(0, png1.size() / 2), false,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_stream_ended\n", ended},
      {"ends inside a signature", "png", png0 + png1.substr(0, 5), false,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_stream_ended\n", ended},
      {"a damaged frame", "png", png0 + damaged + png0, true,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_damaged\n", damaged_line},
      {"a frame of another size", "png", png0 + small_png + png0, true,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_size\n",
       "A PNG frame does not match the requested animation dimensions."},
      {"no PNG signature where a frame starts", "png", png0 + "GIF89a, not a PNG frame", true,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_damaged\n",
       "Open PNG frame failed (HRESULT 0x88982F50)."},
      {"a chunk longer than the bound", "png", png0 + too_long, true,
       "progress=1/3\nfailed_frame=1\nerror_kind=frame_damaged\n",
       "Open PNG frame failed (HRESULT 0x88982F60)."},
  };
  for (const Case& c : cases) {
    for (const char* read_ahead : {"0", "2"}) {
      SCOPED_TRACE(std::string(c.name) + ", read-ahead " + read_ahead);
      InputRun run{c.input, c.keep_open};
      run.deadline_seconds = 60;
      const InputRunResult result =
          test_support::run_with_input(test_support::stdin_encoder_arguments(
                                           "webm", animation, c.stream_format, workspace.output,
                                           {"--progress", "lines", "--read-ahead", read_ahead}),
                                       run);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.out, native_lines(c.lines));
      EXPECT_EQ(result.err, test_support::error_line(c.error));
    }
  }
}

// The run takes exactly its frames: a host may send more, or keep its end open, and what follows
// the last frame stays in the pipe, unread.
TEST_F(FramesOnStandardInput, NothingPastTheLastFrameIsRead) {
  const Animation animation{32, 24, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webp");
  for (const std::string stream_format : {"png", "rgba"}) {
    for (const char* read_ahead : {"0", "2"}) {
      SCOPED_TRACE(stream_format + ", read-ahead " + read_ahead);
      const std::string frames = stream_of(workspace, animation, stream_format, 3);
      const std::string after = stream_format == "png" ? stream_of(workspace, animation, "png", 1)
                                                       : std::string("more bytes");
      InputRun run{frames + after, true};
      run.deadline_seconds = 60;
      const InputRunResult result = test_support::run_with_input(
          test_support::stdin_encoder_arguments("webp", animation, stream_format, workspace.output,
                                                {"--read-ahead", read_ahead}),
          run);
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(result.out, test_support::result_line(3, workspace.output));
      EXPECT_EQ(result.unread_input, after);
    }
  }
}

// A host that writes every frame before it reads a line, on a standard output that is already
// full: the run goes on, leaves out the lines that find no room, and ends with the last progress
// line and the result line, each whole.
TEST_F(FramesOnStandardInput, ProgressLinesNeverHoldTheRunUp) {
  const Animation animation{320, 240, 30, 40};
  const Workspace workspace(animation, test_support::grey_noise_painter(animation), "out.webm");
  InputRun run{stream_of(workspace, animation, "png", animation.frame_count)};
  run.output_pipe_full = true;
  run.deadline_seconds = 90;
  const InputRunResult result = test_support::run_with_input(
      test_support::stdin_encoder_arguments("webm", animation, "png", workspace.output,
                                            {"--progress", "lines"}),
      run);
  ASSERT_FALSE(result.timed_out) << "the run stalled on its progress lines";
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string last =
      native_lines("progress=40/40\n") + test_support::result_line(40, workspace.output);
  ASSERT_GE(result.out.size(), last.size());
  EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last);
  // Every line before them is a whole progress line.
  std::size_t begin = 0;
  for (std::size_t end; (end = result.out.find('\n', begin)) != std::string::npos;
       begin = end + 1) {
    std::string line = result.out.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_TRUE(line.rfind("progress=", 0) == 0 || line.rfind("encoded_frames=", 0) == 0) << line;
  }
}

TEST_F(FramesOnStandardInput, AnInputThatIsNoStreamIsTold) {
  const Animation animation{32, 24, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const std::vector<std::string> arguments = test_support::stdin_encoder_arguments(
      "webm", animation, "rgba", workspace.output, {"--progress", "lines"});
  // No standard input at all: a closed descriptor on POSIX, none handed over on Windows.
#ifdef _WIN32
  const test_support::ProgramResult closed =
      test_support::run_program(test_support::encoder_program(), arguments);
#else
  test_support::RunSettings settings;
  settings.stdin_fd = test_support::RunSettings::kClosed;
  const test_support::ProgramResult closed =
      test_support::run_program(test_support::encoder_program(), arguments, settings);
#endif
  EXPECT_EQ(closed.exit_code, 1);
  EXPECT_EQ(closed.out, native_lines("failed_frame=0\nerror_kind=frame_stream_missing\n"));
  EXPECT_EQ(closed.err, test_support::error_line("Read frame stream failed (HRESULT 0x80070006)."));
}

#ifndef _WIN32
// A terminal, before anything starts: the output is left alone.
TEST_F(FramesOnStandardInput, ATerminalIsNoStream) {
  const Animation animation{32, 24, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "out.webm");
  const std::vector<std::string> arguments = test_support::stdin_encoder_arguments(
      "webm", animation, "rgba", workspace.output, {"--progress", "lines"});
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) GTEST_SKIP() << "no pseudo-terminal here (no devpts mounted)";
  const int user_side = ::grantpt(terminal) == 0 && ::unlockpt(terminal) == 0
                            ? ::open(::ptsname(terminal), O_RDWR | O_NOCTTY)
                            : -1;
  if (user_side < 0) {
    ::close(terminal);
    GTEST_SKIP() << "no pseudo-terminal here (no devpts mounted)";
  }
  test_support::write_file(workspace.output, {'o', 'l', 'd'});
  test_support::RunSettings on_terminal;
  on_terminal.stdin_fd = user_side;
  on_terminal.deadline_seconds = 60;
  const test_support::ProgramResult typed =
      test_support::run_program(test_support::encoder_program(), arguments, on_terminal);
  ::close(user_side);
  ::close(terminal);
  EXPECT_EQ(typed.exit_code, 1);
  EXPECT_EQ(typed.out, "error_kind=frame_stream_missing\n");
  EXPECT_EQ(typed.err,
            test_support::error_line("Standard input is a terminal, not a frame stream."));
  EXPECT_EQ(as_text(test_support::read_file(workspace.output)), "old");
}
#endif

#ifndef _WIN32
// Replacing the file that the frames come from would lose them.
TEST_F(FramesOnStandardInput, TheOutputIsNeverTheFileTheFramesComeFrom) {
  const Animation animation{32, 24, 30, 3};
  const Workspace workspace(animation, test_support::example_painter(animation), "frames.rgba");
  const std::string frames = stream_of(workspace, animation, "rgba", 3);
  test_support::write_file(workspace.output,
                           std::vector<unsigned char>(frames.begin(), frames.end()));
  const int input = ::open(workspace.output.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(input, 0);
  test_support::RunSettings settings;
  settings.stdin_fd = input;
  const test_support::ProgramResult result = test_support::run_program(
      test_support::encoder_program(),
      test_support::stdin_encoder_arguments("webp", animation, "rgba", workspace.output, {}),
      settings);
  ::close(input);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, test_support::error_line("The output file is one of the frames."));
  EXPECT_EQ(as_text(test_support::read_file(workspace.output)), frames);
}
#endif

}  // namespace
