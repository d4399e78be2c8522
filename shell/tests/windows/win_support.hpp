// Helpers shared by the Windows tests and the fixture programs they start.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kernel_process_win.hpp"
#include "win_text.hpp"

namespace tw::test {

using tw::shell::narrow;
using tw::shell::widen;

inline std::string utf8(std::wstring_view text) { return narrow(text).value_or("<not UTF-16>"); }

// The kernel object's name behind a handle ("\Device\Null" for the null
// device on Windows; wine names the host's device).
inline std::string object_name(HANDLE handle) {
  alignas(UNICODE_STRING) unsigned char buffer[2048];
  ULONG size = 0;
  if (NtQueryObject(handle, ObjectNameInformation, buffer, sizeof buffer, &size) != 0) return "<no name>";
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  return utf8(std::wstring_view(name->Buffer, name->Length / sizeof(wchar_t)));
}

inline std::wstring program_dir() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path().wstring();
}

// The programs built beside the tests.
inline std::wstring fixture_program() { return program_dir() + L"\\tw_win_fixture.exe"; }
inline std::wstring shell_program() { return program_dir() + L"\\tidewright.exe"; }

inline std::optional<std::wstring> env_value(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), n));
  return value;
}

// Environment changes of one test, undone when it ends.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::wstring& name, const std::wstring& value) {
    remember(name);
    SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
  void unset(const std::wstring& name) {
    remember(name);
    SetEnvironmentVariableW(name.c_str(), nullptr);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }

 private:
  void remember(const std::wstring& name) { saved_.emplace_back(name, env_value(name.c_str())); }
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    path_ = base / (L"tw-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// A fixture's report: "key<TAB>value" lines in UTF-8, one key possibly on many lines.
using Report = std::multimap<std::string, std::string>;

inline std::optional<Report> read_report(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Report report;
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) report.emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return report;
}

inline std::vector<std::string> all_of(const Report& report, const std::string& key) {
  std::vector<std::string> values;
  for (auto [it, end] = report.equal_range(key); it != end; ++it) values.push_back(it->second);
  return values;
}

// A process handle that can be waited on; closed at the end.
class Process {
 public:
  explicit Process(HANDLE handle = nullptr) : handle_(handle) {}
  static Process open(DWORD pid) {
    return Process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, pid));
  }
  Process(Process&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Process& operator=(Process&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~Process() {
    if (handle_) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool alive() const { return handle_ && WaitForSingleObject(handle_, 0) == WAIT_TIMEOUT; }
  bool ends_within(std::chrono::milliseconds limit) const {
    return handle_ && WaitForSingleObject(handle_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
  }
  void kill() const {
    if (alive()) TerminateProcess(handle_, 1);
  }

 private:
  HANDLE handle_;
};

// Starts a program with the null device as its standard input and output and
// `error` (or the null device) as its standard error; it inherits nothing else.
inline Process start_program(const std::wstring& program, const std::wstring& arguments, HANDLE error = nullptr) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE null_device = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION info{};
  const DWORD failed =
      tw::shell::start_process(::CreateProcessW, program, L"\"" + program + L"\" " + arguments, CREATE_NO_WINDOW,
                               nullptr, nullptr, {null_device, null_device, error ? error : null_device}, info);
  CloseHandle(null_device);
  if (failed) return Process();
  CloseHandle(info.hThread);
  return Process(info.hProcess);
}

struct Outcome {
  DWORD exit_code = 0xFFFFFFFF;
  std::string err;  // line breaks as "\n"
};

// Runs a program to its end and collects what it writes to standard error.
inline Outcome run_program(const std::wstring& program, const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  Outcome out;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return out;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  Process process = start_program(program, arguments, write_end);
  CloseHandle(write_end);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) out.err.append(buffer, got);
  CloseHandle(read_end);
  if (process.get()) {
    WaitForSingleObject(process.get(), INFINITE);
    GetExitCodeProcess(process.get(), &out.exit_code);
  }
  for (std::size_t at; (at = out.err.find("\r\n")) != std::string::npos;) out.err.erase(at, 1);
  return out;
}

}  // namespace tw::test
