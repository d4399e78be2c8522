#include "supervisor.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// The parent in /proc/<pid>/stat: the fields after the last ')' (the command
// name may hold any character) are the state and then the parent.
pid_t parent_of(const char* pid_text) {
  char path[64] = "/proc/";
  std::strncat(path, pid_text, 32);
  std::strcat(path, "/stat");
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[512];
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  const char* close = std::strrchr(buf, ')');
  if (!close || close[1] != ' ' || !close[2] || close[3] != ' ') return -1;
  return static_cast<pid_t>(whole_number(close + 4, ' '));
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
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE, SIGTERM, SIGCHLD}) ::signal(sig, SIG_DFL);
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

// Sleeps until the shell is gone (its pipe reads as closed, or the end
// signal came), reaping meanwhile what ends among its children but the kernel.
void wait_for_shell_end(int shell_link, int signals, pid_t kernel) {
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
        if (static_cast<int>(info[i].ssi_signo) == kEndSignal) return;
      }
      // The kernel stays unreaped until the end, so that its id, which the
      // shell knows it by, is not handed to another process meanwhile.
      reap_ended_children(kernel);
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

int children_of(pid_t parent, pid_t* out, int cap) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  int found = 0;
  while (found < cap) {
    const dirent* e = ::readdir(proc);
    if (!e) break;
    const long pid = whole_number(e->d_name, '\0');
    if (pid > 0 && parent_of(e->d_name) == parent) out[found++] = static_cast<pid_t>(pid);
  }
  ::closedir(proc);
  return found;
}

void reap_ended_children(pid_t keep) {
  pid_t kids[256];
  const int n = children_of(::getpid(), kids, 256);
  for (int i = 0; i < n; ++i) {
    if (kids[i] != keep) ::waitpid(kids[i], nullptr, WNOHANG);
  }
}

void end_descendants() {
  pid_t kids[256];
  while (const int n = children_of(::getpid(), kids, 256)) {
    for (int i = 0; i < n; ++i) ::kill(kids[i], SIGKILL);
    // Once a killed child is reaped, its own children are already ours.
    for (int i = 0; i < n; ++i) {
      while (::waitpid(kids[i], nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
}

int run(int shell_link, int report_fd) {
  // Terminal signals are the shell's to answer; it then closes the pipe.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) ::signal(sig, SIG_IGN);
  ::fcntl(shell_link, F_SETFD, FD_CLOEXEC);
  ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The end signal may already be pending (the shell's side blocks it before
  // the exec): the signal descriptor still gives it.
  sigset_t watched;
  sigemptyset(&watched);
  sigaddset(&watched, SIGCHLD);
  sigaddset(&watched, kEndSignal);
  ::sigprocmask(SIG_BLOCK, &watched, nullptr);
  const int signals = ::signalfd(-1, &watched, SFD_CLOEXEC);

  static char request_text[64 * 1024];
  Request req{};
  if (signals < 0 || !read_request(shell_link, request_text, sizeof request_text, &req)) {
    report(report_fd, kFailed, signals < 0 ? errno : EINVAL);
    return 1;
  }
  const pid_t self = ::getpid();
  const pid_t kernel = ::fork();
  if (kernel == 0) start_kernel(req, report_fd, self);
  if (kernel < 0) {
    report(report_fd, kFailed, errno);
    return 1;
  }
  report(report_fd, kStarted, kernel);
  ::close(report_fd);

  wait_for_shell_end(shell_link, signals, kernel);
  ::kill(kernel, SIGKILL);  // its own child, never reaped before this
  end_descendants();
  return 0;
}

}  // namespace tw::supervisor
