#include "kernel_process.hpp"

#include "managed_state.hpp"

namespace tw::shell {

// TW_DEFAULT_PYTHON and TW_DEFAULT_KERNEL_DIR come from the build's configuration.
std::string default_python() { return TW_DEFAULT_PYTHON; }
std::string default_kernel_dir() { return TW_DEFAULT_KERNEL_DIR; }

platform::SetupResult setup_hook(platform::AppHandle& app, const std::string& pairing_code, const SpawnFn& spawn) {
  std::optional<KernelChild> child = spawn(pairing_code);
  if (!child) return {};
  auto* kernel = app.try_state<KernelProcess>();
  if (!kernel) return {};
  auto slot = kernel->slot->lock();
  if (slot.poisoned()) {
    // The slot may be half-written: keep the kernel running, unrecorded.
    return {};
  }
  *slot = std::move(child);  // a previous handle is released, its process left alone
  return {};
}

void on_run_event(platform::AppHandle& app, const platform::RunEvent& event, const KillFn& kill) {
  if (event.kind != platform::RunEventKind::Exit) return;
  auto* kernel = app.try_state<KernelProcess>();
  if (!kernel) return;
  auto slot = kernel->slot->lock();
  if (slot.poisoned()) return;
  if (*slot) kill((*slot)->id());
}

}  // namespace tw::shell
