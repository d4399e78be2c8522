// Kernel supervision on Windows: CreateProcessW without a console window, and
// taskkill over the tree at exit.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kernel_process.hpp"

namespace tw::shell {

struct KernelChild::Native {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  ~Native() {
    if (thread) CloseHandle(thread);
    if (process) CloseHandle(process);
  }
};

KernelChild::KernelChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}
KernelChild::KernelChild(KernelChild&&) noexcept = default;
KernelChild& KernelChild::operator=(KernelChild&&) noexcept = default;
KernelChild::~KernelChild() = default;

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n + 1;
  }
  return true;
}

constexpr const char* kSpawnFailure = "[tidewright] failed to spawn kernel: ";

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::uint32_t KernelChild::id() const { return GetProcessId(native_->process); }

namespace {
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
  return w;
}
std::string last_error_text(DWORD code) {
  char* msg = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<LPSTR>(&msg), 0, nullptr);
  std::string text = msg ? msg : "unknown error";
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}
}  // namespace

std::optional<KernelChild> spawn_kernel(const std::string& pairing_code) {
  const std::string python = env_text("TIDEWRIGHT_PYTHON").value_or(default_python());
  const std::string dir = env_text("TIDEWRIGHT_KERNEL_DIR").value_or(default_kernel_dir());
  SetEnvironmentVariableW(L"TIDEWRIGHT_GATEWAY", L"1");
  SetEnvironmentVariableW(L"TIDEWRIGHT_NO_STDIO", L"1");
  SetEnvironmentVariableW(L"TIDEWRIGHT_PAIRING_CODE", widen(pairing_code).c_str());
  std::wstring cmd = L"\"" + widen(python) + L"\" -m tidewright";
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(python.empty() ? nullptr : widen(python).c_str(), cmd.data(), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, widen(dir).c_str(), &si, &pi);
  DWORD err = ok ? 0 : GetLastError();
  CloseHandle(nul);
  if (!ok) {
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, last_error_text(err).c_str());
    return std::nullopt;
  }
  auto native = std::make_unique<KernelChild::Native>();
  native->process = pi.hProcess;
  native->thread = pi.hThread;
  return KernelChild(std::move(native));
}

void kill_process_tree(std::uint32_t pid) {
  std::wstring cmd = L"taskkill /PID " + std::to_wstring(pid) + L" /T /F";
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = si.hStdError = nul;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(nul);
}

}  // namespace tw::shell
