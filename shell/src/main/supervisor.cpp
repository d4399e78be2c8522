#include "supervisor.hpp"

#include "process_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace tw::supervisor {

namespace {

// A whole number from `text` up to `end` (or the end of the text); -1 when
// it is not one.
long whole_number(const char* text, char end) {
  long n = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > 1'000'000'000) return -1;
  }
  return p != text && *p == end ? n : -1;
}

void report(int fd, ReportKind kind, int value) {
  const Report r{kind, value};
  // One write of a few bytes to a pipe is whole; a shell that is gone reads nothing.
  ssize_t ignored = ::write(fd, &r, sizeof r);
  (void)ignored;
}

// In the forked kernel: its own session, default signals, nothing but the
// standard streams (the null device, which the shell gave the supervisor),
// the working directory, then the program with the supervisor's environment.
[[noreturn]] void start_kernel(const Request& req, int report_fd, pid_t supervisor) {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const auto fail = [report_fd] {
    report(report_fd, kFailed, errno);
    ::_exit(127);
  };
  // Leads its own process group, away from the shell's terminal.
  if (::setsid() < 0) fail();
  // A supervisor killed outright takes the kernel along; its descendants are
  // the supervisor's to end otherwise.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) fail();
  if (::getppid() != supervisor) ::_exit(127);
  // The supervisor's standard input and output are the null device; its
  // error stream is the shell's, which the kernel does not get.
  if (::dup2(0, 2) < 0) fail();
  close_descriptors_from(3, report_fd);  // the report closes on exec
  if (::chdir(req.dir) != 0) fail();
  ::execve(req.program, req.argv, environ);
  fail();
  ::_exit(127);
}

// Reads the whole request from the shell; false when the shell went first or
// sent something else.
bool read_request(int fd, char* buf, std::size_t cap, Request* out) {
  std::size_t len = 0;
  while (len < cap) {
    const ssize_t n = ::read(fd, buf + len, cap - len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    len += static_cast<std::size_t>(n);
    const long taken = parse_request(buf, len, out);
    if (taken != 0) return taken > 0;
  }
  return false;
}

// Reaps what ended among its children, with one waitpid(-1) per ended
// child. The kernel stays unreaped while the shell runs, so that its id,
// which the shell knows it by, is not handed to another process meanwhile:
// once the kernel is the ended child that waitid names first, the others
// are reaped one by one from the list of children. Without that list the
// kernel is reaped as well.
bool kernel_reaped = false;

void reap_ended(pid_t kernel) {
  while (!kernel_reaped) {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    if (info.si_pid != kernel) {
      ::waitpid(info.si_pid, nullptr, WNOHANG);
      continue;
    }
    struct Others {
      static void reap(pid_t pid, void* kept) {
        if (pid != *static_cast<pid_t*>(kept)) ::waitpid(pid, nullptr, WNOHANG);
      }
    };
    pid_t kept = kernel;
    if (for_each_child(::getpid(), Others::reap, &kept) < 0) {
      kernel_reaped = true;
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
    }
    return;
  }
}

// Sleeps until the shell is gone (its pipe reads as closed, an ending signal
// came, or the shell's death re-parented it), reaping meanwhile what ends
// among its children.
void wait_for_shell_end(int shell_link, int signals, pid_t shell, pid_t kernel) {
  pollfd watched[2] = {{shell_link, POLLIN, 0}, {signals, POLLIN, 0}};
  while (true) {
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents) {
      char drop[256];
      const ssize_t n = ::read(shell_link, drop, sizeof drop);
      // Only the shell writes, and only the request: anything more is no end.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
    if (watched[1].revents) {
      signalfd_siginfo info[8];
      const ssize_t n = ::read(signals, info, sizeof info);
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof info[0]); ++i) {
        const int sig = static_cast<int>(info[i].ssi_signo);
        if (ends_the_tree(sig)) return;
        // The parent-death signal: by now the shell's children have a new parent.
        if (sig == kParentDeathSignal && ::getppid() != shell) return;
      }
      reap_ended(kernel);
      if (kernel_reaped) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
      }
    }
  }
}

}  // namespace

void close_descriptors_from(int first, int keep) {
  const auto close_between = [](unsigned lo, unsigned hi) { return lo > hi || ::close_range(lo, hi, 0) == 0; };
  if (keep < first ? close_between(first, ~0U)
                   : close_between(first, static_cast<unsigned>(keep) - 1) &&
                         close_between(static_cast<unsigned>(keep) + 1, ~0U)) {
    return;
  }
  // Kernels before 5.9 have no close_range: one by one up to the limit.
  rlimit limit{};
  rlim_t top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20)) {
    top = limit.rlim_cur;
  }
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) {
    if (static_cast<int>(fd) != keep) ::close(static_cast<int>(fd));
  }
}

long parse_request(char* buf, std::size_t len, Request* out) {
  const char* end = static_cast<const char*>(std::memchr(buf, '\0', len));
  if (!end) return len > 16 ? -1 : 0;
  const long fields = whole_number(buf, '\0');
  if (fields < 3 || fields - 2 > Request::kMaxArgs) return -1;
  std::size_t at = static_cast<std::size_t>(end - buf) + 1;
  char* field[Request::kMaxArgs + 2];
  for (long i = 0; i < fields; ++i) {
    const char* stop = static_cast<const char*>(std::memchr(buf + at, '\0', len - at));
    if (!stop) return 0;
    field[i] = buf + at;
    at = static_cast<std::size_t>(stop - buf) + 1;
  }
  out->dir = field[0];
  out->program = field[1];
  for (long i = 2; i < fields; ++i) out->argv[i - 2] = field[i];
  out->argv[fields - 2] = nullptr;
  return static_cast<long>(at);
}

bool ends_the_tree(int sig) {
  switch (sig) {
    // The default action of these does not end a process; SIGPIPE is
    // ignored, as the supervisor's own writes may raise it.
    case SIGCHLD:
    case SIGCONT:
    case SIGURG:
    case SIGWINCH:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGPIPE:
      return false;
    default:
      return true;
  }
}

int end_descendants(pid_t kernel, long long deadline_ms) {
  // Without a list of children, the kernel's process group is what can be
  // reached: the kernel leads it, and stays unreaped until now, so the
  // group's id is still the kernel's.
  if (kernel > 0 && !children_listable()) {
    ::kill(-kernel, SIGKILL);
    ::kill(kernel, SIGKILL);
    while (::waitpid(kernel, nullptr, 0) < 0 && errno == EINTR) {
    }
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    int left = 0;
    return ::waitpid(-1, &left, WNOHANG) == 0 ? 1 : 0;
  }
  if (kernel > 0) end_tree(kernel);
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  while (true) {
    pid_t ended;
    while ((ended = ::waitpid(-1, nullptr, WNOHANG)) > 0) {
    }
    if (ended < 0 && errno == ECHILD) return 0;
    struct Each {
      static void end(pid_t pid, void*) { end_tree(pid); }
    };
    const int found = for_each_child(::getpid(), Each::end, nullptr);
    const long long left_ms = deadline_ms - now_ms();
    if (left_ms <= 0 || found < 0) return found < 0 ? 1 : found;
    // Until the next child ends, or for a moment: a child that was stopped
    // and killed is gone soon, one not yet found is found next round.
    const timespec pause{0, static_cast<long>(left_ms < 20 ? left_ms : 20) * 1'000'000};
    ::sigtimedwait(&child, nullptr, &pause);
  }
}

int run(int shell_link, int report_fd) {
  ::signal(SIGPIPE, SIG_IGN);
  ::fcntl(shell_link, F_SETFD, FD_CLOEXEC);
  ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // Every signal it can hold is held and read from a descriptor: one whose
  // default action would end the supervisor ends the tree first, whoever
  // sends it (the kernel included), and a stop from the terminal's keys
  // does not stop it. The end signal may already be pending (the shell's
  // side blocks it before the exec): the descriptor still gives it.
  sigset_t watched;
  sigfillset(&watched);
  sigdelset(&watched, SIGPIPE);
  ::sigprocmask(SIG_SETMASK, &watched, nullptr);
  const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC);

  static char request_text[64 * 1024];
  Request req{};
  if (signals < 0 || !read_request(shell_link, request_text, sizeof request_text, &req)) {
    report(report_fd, kSetupFailed, signals < 0 ? errno : EINVAL);
    return 1;
  }
  const pid_t shell = ::getppid();
  const pid_t self = ::getpid();
  const pid_t kernel = ::fork();
  if (kernel == 0) start_kernel(req, report_fd, self);
  if (kernel < 0) {
    report(report_fd, kFailed, errno);
    return 1;
  }
  report(report_fd, kStarted, kernel);
  ::close(report_fd);

  wait_for_shell_end(shell_link, signals, shell, kernel);
  const int left = end_descendants(kernel_reaped ? -1 : kernel, now_ms() + kEndDeadlineMs);
  // A shell that is still there kills this one at its own deadline and
  // names what is left; one that is gone hears it from here.
  if (left > 0 && ::getppid() != shell) {
    char line[160];
    const int n = std::snprintf(line, sizeof line,
                                "[tidewright] the kernel supervisor could not end %d of the kernel's processes\n", left);
    ssize_t ignored = ::write(2, line, static_cast<std::size_t>(n));
    (void)ignored;
  }
  return left > 0 ? 3 : 0;
}

}  // namespace tw::supervisor
