#include "process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace tw::supervisor {

const char* proc_root = "/proc";

namespace {

// Calls `fn` for each whole number in the file; -1 when it cannot be opened.
int for_each_number_in(const char* path, void (*fn)(pid_t, void*), void* ctx) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int count = 0;
  long n = -1;
  char buf[4096];
  while (true) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buf[i] >= '0' && buf[i] <= '9') {
        n = (n < 0 ? 0 : n * 10) + (buf[i] - '0');
      } else if (n >= 0) {
        fn(static_cast<pid_t>(n), ctx);
        ++count;
        n = -1;
      }
    }
  }
  if (n >= 0) {
    fn(static_cast<pid_t>(n), ctx);
    ++count;
  }
  ::close(fd);
  return count;
}

// A fixed stack of pids to visit: the supervisor allocates nothing.
struct Pending {
  static constexpr int kCap = 4096;
  pid_t pids[kCap];
  int size = 0;
};

void push(pid_t pid, void* ctx) {
  auto* pending = static_cast<Pending*>(ctx);
  if (pending->size < Pending::kCap) pending->pids[pending->size++] = pid;
}

}  // namespace

long long now_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

int for_each_child(pid_t pid, void (*fn)(pid_t, void*), void* ctx) {
  char path[384];  // a thread's name in /proc is a number; the rest is short
  std::snprintf(path, sizeof path, "%s/%d/task", proc_root, static_cast<int>(pid));
  DIR* tasks = ::opendir(path);
  if (!tasks) return -1;
  int count = 0;
  bool listed = false;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "%s/%d/task/%s/children", proc_root, static_cast<int>(pid), e->d_name);
    const int n = for_each_number_in(path, fn, ctx);
    if (n >= 0) {
      listed = true;
      count += n;
    }
  }
  ::closedir(tasks);
  return listed ? count : -1;
}

bool children_listable() {
  struct Ignore {
    static void fn(pid_t, void*) {}
  };
  return for_each_child(::getpid(), Ignore::fn, nullptr) >= 0;
}

void end_tree(pid_t root) {
  static Pending pending;  // the supervisor is single-threaded; the shell ends trees on one thread
  pending.size = 0;
  push(root, &pending);
  while (pending.size > 0) {
    const pid_t pid = pending.pids[--pending.size];
    ::kill(pid, SIGSTOP);
    for_each_child(pid, push, &pending);
    ::kill(pid, SIGKILL);
  }
}

}  // namespace tw::supervisor
