#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/run_program.h"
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

// A pipe whose write end the child inherits.
void create_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, 0) ||
      !SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0)) {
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
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring line;
  append_argument(line, wide(program));
  for (const std::string& argument : arguments) {
    line += L' ';
    append_argument(line, wide(argument));
  }
  Handle out_read, out_write, err_read, err_write;
  create_pipe(out_read, out_write);
  create_pipe(err_read, err_write);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw std::runtime_error("cannot start " + program + " (error " +
                             std::to_string(GetLastError()) + ")");
  }
  CloseHandle(process.hThread);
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
