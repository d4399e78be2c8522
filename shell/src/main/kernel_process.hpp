// Starting the kernel once the main window exists and killing its whole
// process tree at the final exit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app.hpp"
#include "kernel_child.hpp"

namespace tw::shell {

// Built-in absolute paths, fixed when the shell is configured.
std::string default_python();
std::string default_kernel_dir();

// The environment variable's value, or nullopt when unset or not valid UTF-8.
std::optional<std::string> env_text(const char* name);

// Starts `<python> -m tidewright` in the kernel directory with the pairing code
// in its environment and no standard streams; none (after one line on standard
// error) when it cannot be started. Call it from the main thread: what keeps
// the kernel's tree from outliving the shell also watches the thread that
// started it.
std::optional<KernelChild> spawn_kernel(const std::string& pairing_code);

// Kills the process and every descendant, forcibly, and returns once they are
// gone. Failures are ignored.
void kill_process_tree(std::uint32_t pid);

using SpawnFn = std::function<std::optional<KernelChild>(const std::string&)>;
using KillFn = std::function<void(std::uint32_t)>;

// Starts the kernel and stores it in the KernelProcess slot. Never fails.
platform::SetupResult setup_hook(platform::AppHandle& app, const std::string& pairing_code,
                                 const SpawnFn& spawn = spawn_kernel);

// On the final exit event only: kills the stored kernel's tree.
void on_run_event(platform::AppHandle& app, const platform::RunEvent& event, const KillFn& kill = kill_process_tree);

}  // namespace tw::shell
