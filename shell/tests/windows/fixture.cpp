// The programs that the Windows tests start, one per role:
//   fixture -m tidewright      a stand-in kernel: reports how it was started to
//                              %TW_TEST_REPORT%; with TW_TEST_MODE=tree it starts
//                              a child first, with TW_TEST_MODE=exit it ends
//                              after the report, else it stays until killed
//   fixture sleep              the kernel's child: sleeps until killed
//   fixture shell wait|exit    a stand-in shell: starts the kernel through the
//                              setup hook, then waits to be killed, or runs the
//                              final exit event once the kernel has reported and
//                              ends as the platform does
//   fixture startup CASE       the shell's start-up with one failure forced
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "kernel_process.hpp"
#include "managed_state.hpp"
#include "startup.hpp"
#include "win_support.hpp"

namespace {

using tw::test::utf8;

std::wstring own_path() {
  wchar_t path[MAX_PATH];
  return std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
}

std::wstring report_path() { return tw::test::env_value(L"TW_TEST_REPORT").value_or(L""); }

int run_kernel(const std::vector<std::wstring>& args) {
  std::string report;
  auto line = [&](const char* key, const std::string& value) { report += std::string(key) + "\t" + value + "\n"; };
  for (const auto& arg : args) line("arg", utf8(arg));
  line("exe", utf8(own_path()));
  wchar_t cwd[MAX_PATH];
  line("cwd", utf8(std::wstring_view(cwd, GetCurrentDirectoryW(MAX_PATH, cwd))));
  line("pid", std::to_string(GetCurrentProcessId()));
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) line("env", utf8(e));
    FreeEnvironmentStringsW(block);
  }
  line("stdin", tw::test::object_name(GetStdHandle(STD_INPUT_HANDLE)));
  line("stdout", tw::test::object_name(GetStdHandle(STD_OUTPUT_HANDLE)));
  line("stderr", tw::test::object_name(GetStdHandle(STD_ERROR_HANDLE)));
  const std::wstring mode = tw::test::env_value(L"TW_TEST_MODE").value_or(L"stay");
  if (mode == L"tree") {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::wstring command_line = L"\"" + own_path() + L"\" sleep";
    if (CreateProcessW(own_path().c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &info)) {
      line("child", std::to_string(info.dwProcessId));
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
    }
  }
  // Written whole, then renamed into place: a reader never sees half a report.
  const std::wstring path = report_path(), partial = path + L".partial";
  if (FILE* f = _wfopen(partial.c_str(), L"wb")) {
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  if (mode == L"exit") return 0;
  Sleep(INFINITE);
  return 0;
}

int run_shell(const std::wstring& mode) {
  tw::platform::StateRegistry state;
  state.manage(tw::shell::KernelProcess{});
  tw::platform::AppHandle app(state);
  tw::shell::setup_hook(app, "135790");
  if (mode == L"wait") Sleep(INFINITE);
  // The kernel has started its child once it has reported.
  tw::test::wait_until([] { return GetFileAttributesW(report_path().c_str()) != INVALID_FILE_ATTRIBUTES; });
  tw::shell::on_run_event(app, tw::platform::RunEvent{tw::platform::RunEventKind::Exit, {}, 0});
  // As the platform ends the process after the final event: the state is left to the system.
  std::fflush(stderr);
  std::exit(0);
}

[[noreturn]] void run_startup(const std::wstring& which) {
  auto deps = tw::shell::default_startup_deps();
  deps.build_app = [](tw::platform::Builder&&, tw::config::ShellContext&&) -> tw::platform::BuildResult {
    std::fputs("APPLICATION BUILT\n", stderr);
    std::fflush(stderr);
    std::_Exit(0);
  };
  if (which == L"context-fails") {
    deps.build_context = [](const tw::config::AssetTable&) -> tw::config::ShellContext {
      throw std::runtime_error("context exploded");
    };
  } else if (which == L"no-thread") {
    deps.context_stack_bytes = std::numeric_limits<std::size_t>::max() / 2;
  }
  tw::shell::shell_main(deps);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  LocalFree(argv);
  if (args.size() == 3 && args[1] == L"-m" && args[2] == L"tidewright") return run_kernel(args);
  if (args.size() == 2 && args[1] == L"sleep") Sleep(INFINITE);
  if (args.size() == 3 && args[1] == L"shell") return run_shell(args[2]);
  if (args.size() == 3 && args[1] == L"startup") run_startup(args[2]);
  std::fputs("unknown role\n", stderr);
  return 2;
}
