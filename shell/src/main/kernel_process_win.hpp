// Windows only: the one call through which kernel supervision starts a
// program, so that tests can see what would be started.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "kernel_child.hpp"

namespace tw::shell {

// CreateProcessW's parameters; the default is CreateProcessW itself.
using ProcessStarter = std::function<BOOL(LPCWSTR application, LPWSTR command_line, LPSECURITY_ATTRIBUTES process,
                                          LPSECURITY_ATTRIBUTES thread, BOOL inherit_handles, DWORD flags,
                                          LPVOID environment, LPCWSTR directory, LPSTARTUPINFOW startup,
                                          LPPROCESS_INFORMATION info)>;

struct StdHandles {
  HANDLE input, output, error;
};

// Starts a program that inherits exactly its three standard handles (which
// must be inheritable) and nothing else the caller holds. 0 on success, else
// the system's error code.
DWORD start_process(const ProcessStarter& start, const std::wstring& application, std::wstring command_line,
                    DWORD flags, wchar_t* environment, const wchar_t* directory, StdHandles handles,
                    PROCESS_INFORMATION& info);

// spawn_kernel through the given starter.
std::optional<KernelChild> spawn_kernel_using(const std::string& pairing_code, const ProcessStarter& start);

// kill_process_tree through the given starter: `taskkill /PID <pid> /T /F` from
// the system directory, without a window, its output on the null device.
void kill_process_tree_using(std::uint32_t pid, const ProcessStarter& start);

}  // namespace tw::shell
