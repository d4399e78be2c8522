// Kernel supervision on Windows: CreateProcessW without a console window, in
// a job object that ends the kernel's tree if the shell dies, and taskkill
// over the tree at exit.
#include "kernel_process_win.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel_process.hpp"
#include "win_text.hpp"

namespace tw::shell {

namespace {

// A handle owned alone, closed when dropped.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset() {
    if (h_) CloseHandle(h_);
    h_ = nullptr;
  }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

// The job's kill-on-close limit: on, closing the job's last handle (the
// shell's, also when the shell crashes or is killed) kills every process in it.
bool set_kill_on_close(HANDLE job, bool on) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = on ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

}  // namespace

struct KernelChild::Native {
  Handle process, thread;
  Handle job;  // none when the kernel could not be put in one
  ~Native() {
    // A released handle leaves the kernel running: the job stops guarding it first.
    if (job) set_kill_on_close(job.get(), false);
  }
};

KernelChild::KernelChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}
KernelChild::KernelChild(KernelChild&&) noexcept = default;
KernelChild& KernelChild::operator=(KernelChild&&) noexcept = default;
KernelChild::~KernelChild() = default;

std::uint32_t KernelChild::id() const { return GetProcessId(native_->process.get()); }

// Read as UTF-16 from the process environment: the C library's copy is in the
// ANSI code page, which cannot hold every path.
std::optional<std::string> env_text(const char* name) {
  const std::wstring wide_name = widen(name);
  std::wstring value(256, L'\0');
  while (true) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      value.clear();  // set and empty
      break;
    }
    if (n < value.size()) {
      value.resize(n);
      break;
    }
    value.resize(n);  // too small: n counts the terminating NUL
  }
  return narrow(value);
}

namespace {

constexpr const char* kSpawnFailure = "[tidewright] failed to spawn kernel: ";

Handle open_null_device() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                            OPEN_EXISTING, 0, nullptr));
}

// One argument as the C runtime's command-line parser reads it back.
std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');  // before the closing quote
  out.push_back(L'"');
  return out;
}

// The interpreter as CreateProcessW wants it: a bare name is looked up on
// PATH (".exe" added when it has no extension), as on other systems; a name
// with a directory part is taken as it is.
std::optional<std::wstring> find_program(const std::wstring& name) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  const DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (path_size == 0) return std::nullopt;
  std::wstring path(path_size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), path_size));
  std::wstring found(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = SearchPathW(path.c_str(), name.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// An entry's name: up to the first "=" after the first character (the
// per-drive directory entries, "=C:=C:\...", start with one).
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// The shell's environment with the three variables added, each replacing an
// inherited one of the same name in any letter case; sorted by name as
// Windows keeps environment blocks. The shell's own environment is untouched.
std::wstring kernel_environment(const std::string& pairing_code) {
  const std::pair<std::wstring, std::wstring> added[] = {
      {L"TIDEWRIGHT_GATEWAY", L"1"},
      {L"TIDEWRIGHT_NO_STDIO", L"1"},
      {L"TIDEWRIGHT_PAIRING_CODE", widen(pairing_code)},
  };
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += std::wstring_view(e).size() + 1) {
      std::wstring_view entry(e);
      const bool replaced = std::any_of(std::begin(added), std::end(added),
                                        [&](const auto& a) { return same_name(name_of(entry), a.first); });
      if (!replaced) entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : added) entries.push_back(name + L"=" + value);
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring_view x = name_of(a), y = name_of(b);
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

DWORD start_process(const ProcessStarter& start, const std::wstring& application, std::wstring command_line,
                    DWORD flags, wchar_t* environment, const wchar_t* directory, StdHandles handles,
                    PROCESS_INFORMATION& info) {
  std::vector<HANDLE> inherited;
  for (HANDLE h : {handles.input, handles.output, handles.error}) {
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return GetLastError();
  DWORD error = 0;
  if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
    startup.lpAttributeList = attributes;
    info = {};
    if (!start(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT,
               environment, directory, &startup.StartupInfo, &info)) {
      error = GetLastError();
    }
  } else {
    error = GetLastError();
  }
  DeleteProcThreadAttributeList(attributes);
  return error;
}

namespace {

// A job that kills its processes when its last handle closes; none if the
// system refuses one (the kernel then runs unguarded, as before jobs).
Handle kill_on_close_job() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job && !set_kill_on_close(job.get(), true)) job.reset();
  return job;
}

std::wstring system_program(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return std::wstring(dir, n) + L"\\" + name;
}

}  // namespace

std::optional<KernelChild> spawn_kernel(const std::string& pairing_code) {
  return spawn_kernel_using(pairing_code, ::CreateProcessW);
}

std::optional<KernelChild> spawn_kernel_using(const std::string& pairing_code, const ProcessStarter& start) {
  const std::wstring python = widen(env_text("TIDEWRIGHT_PYTHON").value_or(default_python()));
  const std::wstring dir = widen(env_text("TIDEWRIGHT_KERNEL_DIR").value_or(default_kernel_dir()));
  auto failed = [](DWORD error) -> std::optional<KernelChild> {
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, system_error_text(error).c_str());
    return std::nullopt;
  };

  const std::optional<std::wstring> program = find_program(python);
  if (!program) return failed(ERROR_FILE_NOT_FOUND);
  Handle null_device = open_null_device();
  if (!null_device) return failed(GetLastError());
  std::wstring environment = kernel_environment(pairing_code);
  Handle job = kill_on_close_job();

  // Started suspended, so that it is in the job before it can start anything.
  PROCESS_INFORMATION info{};
  const DWORD error = start_process(
      start, *program, quote_argument(python) + L" -m tidewright",
      CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), dir.c_str(),
      {null_device.get(), null_device.get(), null_device.get()}, info);
  if (error) return failed(error);
  if (job && !AssignProcessToJobObject(job.get(), info.hProcess)) job.reset();
  ResumeThread(info.hThread);

  auto native = std::make_unique<KernelChild::Native>();
  native->process = Handle(info.hProcess);
  native->thread = Handle(info.hThread);
  native->job = std::move(job);
  return KernelChild(std::move(native));
}

void kill_process_tree_using(std::uint32_t pid, const ProcessStarter& start) {
  Handle null_device = open_null_device();
  if (!null_device) return;
  // Its standard input is the shell's own, when the shell has one.
  Handle input;
  HANDLE own_input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE copy = nullptr;
  if (own_input && own_input != INVALID_HANDLE_VALUE &&
      DuplicateHandle(GetCurrentProcess(), own_input, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    input = Handle(copy);
  }
  PROCESS_INFORMATION info{};
  const DWORD error = start_process(start, system_program(L"taskkill.exe"),
                                    L"taskkill /PID " + std::to_wstring(pid) + L" /T /F", CREATE_NO_WINDOW, nullptr,
                                    nullptr, {input ? input.get() : null_device.get(), null_device.get(), null_device.get()},
                                    info);
  if (error) return;
  Handle process(info.hProcess), thread(info.hThread);
  WaitForSingleObject(process.get(), INFINITE);
}

void kill_process_tree(std::uint32_t pid) { kill_process_tree_using(pid, ::CreateProcessW); }

}  // namespace tw::shell
