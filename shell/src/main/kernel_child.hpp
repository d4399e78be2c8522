#pragma once

#include <cstdint>
#include <memory>

namespace tw::shell {

// A started kernel: the system's handles on it, owned until the kill at exit.
// Each system's kernel_process file defines `Native`. On POSIX the child is
// never reaped before the kill at exit (on a system whose /proc lists a
// process's children), so its process id cannot be handed to another process
// meanwhile.
class KernelChild {
 public:
  struct Native;
  explicit KernelChild(std::unique_ptr<Native> native);
  KernelChild(KernelChild&&) noexcept;
  KernelChild& operator=(KernelChild&&) noexcept;
  ~KernelChild();

  std::uint32_t id() const;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace tw::shell
