#pragma once

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

namespace tw::shell {

// A started kernel. On POSIX the child is never reaped before the kill at
// exit, so its process id cannot be handed to another process meanwhile.
class KernelChild {
 public:
#ifdef _WIN32
  KernelChild(HANDLE process, HANDLE thread) : process_(process), thread_(thread) {}
  KernelChild(KernelChild&& o) noexcept : process_(o.process_), thread_(o.thread_) { o.process_ = o.thread_ = nullptr; }
  KernelChild& operator=(KernelChild&& o) noexcept;
  ~KernelChild();
#else
  explicit KernelChild(pid_t pid) : pid_(pid) {}
#endif
  std::uint32_t id() const;

 private:
#ifdef _WIN32
  HANDLE process_;
  HANDLE thread_;
#else
  pid_t pid_;
#endif
};

}  // namespace tw::shell
