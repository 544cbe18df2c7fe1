// A console's Ctrl+C cancels a run that replaces its output when done, on Windows as a signal does
// on POSIX: the old output stays byte for byte, the run's temporary file goes, and the run ends
// with the cancel's lines. The test puts itself and the run on a console of their own and sends
// the event to it, ignoring it itself; the run is never terminated from outside.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/encoder_run.h"
#include "tests/support/native_text.h"
#include "tests/support/test_files.h"
#include "tests/support/wine.h"

namespace {

using test_support::Animation;
using test_support::Workspace;

std::string text_of(const std::string& path) {
  const std::vector<unsigned char> bytes = test_support::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The encoder with its frames on a pipe that the test writes, its output streams in files.
class ConsoleRun {
 public:
  ConsoleRun(const std::vector<std::string>& arguments, const std::string& streams) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    CreatePipe(&read_end, &input_, &inherit, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    const auto file = [&](const std::string& path) {
      return CreateFileW(test_support::native_path(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    out_path_ = streams + "/stdout";
    err_path_ = streams + "/stderr";
    const HANDLE out = file(out_path_);
    const HANDLE err = file(err_path_);
    std::wstring line =
        L"\"" + test_support::native_path(test_support::encoder_program()).wstring() + L"\"";
    for (const std::string& argument : arguments) {
      line += L" \"" + test_support::native_path(argument).wstring() + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = out;
    startup.hStdError = err;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    CloseHandle(read_end);
    CloseHandle(out);
    CloseHandle(err);
  }
  ~ConsoleRun() {
    if (started_) {
      WaitForSingleObject(process_.hProcess, 60000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    CloseHandle(input_);
  }
  bool started() const { return started_; }
  // Ends a run that the event did not reach.
  void stop() {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 60000);
  }
  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  bool write(const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // The exit code once the run has ended (within a minute), or STILL_ACTIVE.
  DWORD wait() {
    WaitForSingleObject(process_.hProcess, 60000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  std::string out() const { return text_of(out_path_); }
  std::string err() const { return text_of(err_path_); }

 private:
  HANDLE input_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  std::string out_path_;
  std::string err_path_;
};

template <class Ready>
bool wait_until(const ConsoleRun& run, Ready&& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline && run.running()) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ready();
}

TEST(WindowsCancel, ACtrlCLeavesTheOldOutputAndNoTemporaryFile) {
  // A console of the test's own, which the run shares. The test takes the event itself with a
  // handler that does nothing: ignoring Ctrl+C outright would be inherited by the run, and so is
  // an ignoring that the test's own start left (a new process group's).
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
  ASSERT_TRUE(SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE));
  const Animation animation{32, 24, 30, 4};
  const std::vector<unsigned char> old = {'o', 'l', 'd'};
  for (const char* format : {"webp", "webm"}) {
    for (const int frames_sent : {0, 2}) {
      SCOPED_TRACE(std::string(format) + ", frames sent " + std::to_string(frames_sent));
      const Workspace workspace(animation, test_support::example_painter(animation),
                                std::string("out.") + format);
      test_support::write_file(workspace.output, old);
      const std::vector<std::string> arguments = test_support::stdin_encoder_arguments(
          format, animation, "png", workspace.output,
          {"--replace-output", "when-done", "--progress", "lines"});
      ConsoleRun run(arguments, workspace.dir.path());
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(wait_until(
          run, [&] { return !test_support::temporary_files(workspace.dir.path()).empty(); }));
      for (int i = 0; i < frames_sent; ++i) {
        const std::vector<unsigned char> frame =
            test_support::read_file(test_support::frame_file(workspace.frames, i));
        ASSERT_TRUE(run.write(std::string(frame.begin(), frame.end())));
      }
      if (frames_sent > 0) {
        ASSERT_TRUE(
            wait_until(run, [&] { return run.out().find("progress=") != std::string::npos; }));
      }
      ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
      const DWORD exit_code = run.wait();
      if (exit_code == STILL_ACTIVE && test_support::wine_version().rfind("wine-8", 0) != 0 &&
          !test_support::wine_version().empty()) {
        run.stop();
        GTEST_SKIP() << test_support::wine_version()
                     << " passes no console event to the run (Wine 8 does)";
      }
      EXPECT_EQ(exit_code, 1u);
      EXPECT_EQ(run.err(), test_support::error_line("The run was cancelled."));
      const std::string out = run.out();
      const std::string last = "error_kind=cancelled\r\n";
      ASSERT_GE(out.size(), last.size()) << out;
      EXPECT_EQ(out.substr(out.size() - last.size()), last);
      EXPECT_EQ(test_support::read_file(workspace.output), old);
      EXPECT_FALSE(!test_support::temporary_files(workspace.dir.path()).empty());
    }
  }
}

}  // namespace
