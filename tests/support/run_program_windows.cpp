#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/run_program.h"
#include "tests/support/run_with_input.h"
#include "tests/support/test_files.h"

namespace test_support {
namespace {

std::wstring wide(const std::string& utf8) { return native_path(utf8).wstring(); }

// One argument as the runtime's command-line splitter reads it back: quoted, with the
// back-slashes before a quote (or the closing quote) doubled.
void append_argument(std::wstring& line, const std::wstring& argument) {
  line += L'"';
  std::size_t slashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      line.append(slashes + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    line += c;
  }
  line.append(slashes, L'\\');
  line += L'"';
}

class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE* put() { return &handle_; }
  HANDLE get() const { return handle_; }
  void close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose write end (or read end) the child inherits, of the system's default size or of
// `size` bytes.
void create_pipe(Handle& read_end, Handle& write_end, bool child_reads = false, DWORD size = 0) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, size) ||
      !SetHandleInformation(child_reads ? write_end.get() : read_end.get(), HANDLE_FLAG_INHERIT,
                            0)) {
    throw std::runtime_error("cannot create a pipe");
  }
}

std::string read_all(HANDLE pipe) {
  std::string text;
  char chunk[4096];
  DWORD count = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &count, nullptr) && count > 0)
    text.append(chunk, count);
  return text;
}

std::wstring command_line(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line;
  append_argument(line, wide(program));
  for (const std::string& argument : arguments) {
    line += L' ';
    append_argument(line, wide(argument));
  }
  return line;
}

PROCESS_INFORMATION start(const std::string& program, const std::vector<std::string>& arguments,
                          STARTUPINFOW& startup) {
  std::wstring line = command_line(program, arguments);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("cannot start " + program + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  CloseHandle(process.hThread);
  return process;
}

void write_all(HANDLE pipe, const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(pipe, bytes.data() + done, chunk, &wrote, nullptr)) return;
    done += wrote;
  }
}

}  // namespace

std::string encoder_program() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return path_text(std::filesystem::path(path).parent_path() / L"tovrin_video_encoder.exe");
}

// The program's standard output and error are pipes, as a host sets them up.
ProgramResult run_tool(const std::vector<std::string>&) { return {127, "", ""}; }

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments) {
  Handle out_read, out_write, err_read, err_write;
  create_pipe(out_read, out_write);
  create_pipe(err_read, err_write);
  STARTUPINFOW startup{};
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  const PROCESS_INFORMATION process = start(program, arguments, startup);
  out_write.close();
  err_write.close();
  ProgramResult result;
  std::thread error_reader([&] { result.err = read_all(err_read.get()); });
  result.out = read_all(out_read.get());
  error_reader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

}  // namespace test_support

namespace test_support {

// A pipe of 4096 bytes holds exactly that much: one write of it completes, and the program's
// first write then waits for the test to read.
InputRunResult run_with_input(const std::vector<std::string>& arguments, const InputRun& run) {
  Handle in_read, in_write, out_read, out_write, err_read, err_write;
  create_pipe(in_read, in_write, true);
  create_pipe(out_read, out_write, false, run.output_pipe_full ? 4096 : 0);
  create_pipe(err_read, err_write);
  if (run.output_pipe_full) write_all(out_write.get(), std::string(4096, kPipeFiller));
  STARTUPINFOW startup{};
  startup.hStdInput = in_read.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  const PROCESS_INFORMATION process = start(encoder_program(), arguments, startup);
  out_write.close();
  err_write.close();
  InputRunResult result;
  std::thread error_reader([&] { result.err = read_all(err_read.get()); });
  std::thread output_reader;
  std::thread host([&] {
    write_all(in_write.get(), run.input);
    if (!run.keep_input_open) in_write.close();
    if (run.output_pipe_full) result.out = read_all(out_read.get());
  });
  if (!run.output_pipe_full) output_reader = std::thread([&] { result.out = read_all(out_read.get()); });
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(run.deadline_seconds) * 1000) ==
      WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(exit_code);
  // A write that the program left waiting ends with the input's read end, unless the input stays
  // open, whose rest (smaller than a pipe holds) is then read back.
  if (!run.keep_input_open) in_read.close();
  host.join();
  if (output_reader.joinable()) output_reader.join();
  error_reader.join();
  if (run.keep_input_open) {
    DWORD available = 0;
    if (PeekNamedPipe(in_read.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      result.unread_input.resize(available);
      DWORD got = 0;
      ReadFile(in_read.get(), result.unread_input.data(), available, &got, nullptr);
      result.unread_input.resize(got);
    }
  }
  if (run.output_pipe_full) {
    result.out.erase(std::remove(result.out.begin(), result.out.end(), kPipeFiller),
                     result.out.end());
  }
  return result;
}

}  // namespace test_support
