// The shell's two pieces of managed state.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kernel_child.hpp"
#include "poison_lock.hpp"

namespace tw::shell {

// The pairing code of this launch; written once in main, read without a lock.
struct PairingCode {
  std::string code;
};

// The kernel's child-process slot: empty at start, filled at most once by the
// setup hook, never emptied.
struct KernelProcess {
  std::unique_ptr<PoisonLock<std::optional<KernelChild>>> slot =
      std::make_unique<PoisonLock<std::optional<KernelChild>>>();
};

}  // namespace tw::shell
