/*
 * Runs a ContextJob on a Win32 thread with the requested stack reserve and blocks until it ends,
 * so callers see a plain function call.
 */
#include <windows.h>

#include "startup.hpp"
#include "win_text.hpp"

namespace tw::shell {

namespace {

DWORD WINAPI context_thread(LPVOID arg) {
  static_cast<ContextJob*>(arg)->run();
  return 0;
}

}  // namespace

ContextThreadResult build_context_on_thread(const BuildContextFn& build, const tw::config::AssetTable& assets,
                                            std::size_t stack_bytes) {
  ContextJob job{&build, &assets, {}};
  // The size reserves the stack, as a thread library's stack-size attribute does.
  HANDLE thread = CreateThread(nullptr, stack_bytes, context_thread, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    ContextThreadResult r;
    r.not_started = true;
    r.start_error = system_error_text(GetLastError());
    return r;
  }
  // The thread writes into job on this stack frame, so the wait must finish before the result is
  // moved out.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return std::move(job.result);
}

}  // namespace tw::shell
