// Kernel supervision on POSIX. The shell starts the supervisor
// (supervisor.hpp), a small program installed beside it, and the supervisor
// starts the kernel as its child: so no process the kernel starts outlives the
// shell, however the shell ends, and the shell never watches or polls. The
// exit's tree kill goes through the supervisor, and the shell stays a second
// line behind it: it is a child subreaper too, so what a supervisor killed or
// stopped by the kernel leaves comes to the shell, which ends it at exit. The
// exit is bounded: past a deadline the supervisor is killed, the shell ends
// what it can reach and names on standard error what it could not.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kernel_process.hpp"
#include "process_tree.hpp"
#include "supervisor.hpp"

extern char** environ;

namespace tw::shell {

struct KernelChild::Native {
  pid_t pid;
};

KernelChild::KernelChild(std::unique_ptr<Native> native) : native_(std::move(native)) {}
KernelChild::KernelChild(KernelChild&&) noexcept = default;
KernelChild& KernelChild::operator=(KernelChild&&) noexcept = default;
KernelChild::~KernelChild() = default;

namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not Unicode text.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n + 1;
  }
  return true;
}

constexpr const char* kSpawnFailure = "[tidewright] failed to spawn kernel: ";

}  // namespace

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

std::uint32_t KernelChild::id() const { return static_cast<std::uint32_t>(native_->pid); }

namespace {

// The interpreter as execve wants it: a name without "/" is looked up on PATH,
// as a shell would.
std::optional<std::string> resolve_program(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

// The descriptor moved above the standard three, which a child replaces (a
// shell started with a closed standard stream gets pipes there); -1 when it
// cannot be moved (the descriptor is closed then).
int above_standard(int fd) {
  if (fd >= 3) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

constexpr const char* kSupervisorName = "tidewright-supervisor";

// Where the supervisor must sit: beside the running program. Nothing else is
// looked at, so a shell copied elsewhere runs no program it was not given.
std::string supervisor_path() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return kSupervisorName;
  std::string beside(self, static_cast<std::size_t>(n));
  beside.resize(beside.rfind('/') + 1);
  return beside + kSupervisorName;
}

// The request as the supervisor reads it: the count of fields, then the
// fields, each ending with a NUL.
std::string encode_request(const std::vector<std::string>& fields) {
  std::string out = std::to_string(fields.size());
  out += '\0';
  for (const auto& f : fields) {
    out += f;
    out += '\0';
  }
  return out;
}

// In the forked supervisor; async-signal-safe calls only. It gets the pipe
// and the report on the descriptors it expects, the null device as its
// standard streams, and nothing else of the shell's.
[[noreturn]] void exec_supervisor(const char* program, int link, int report_fd, char* const envp[], pid_t shell,
                                  bool has_stderr) {
  const auto fail = [&report_fd] {
    const supervisor::Report r{supervisor::kSetupFailed, errno};
    ssize_t ignored = ::write(report_fd, &r, sizeof r);
    (void)ignored;
    ::_exit(127);
  };
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGCHLD}) ::signal(sig, SIG_DFL);
  // Held until the supervisor watches them; the end signal may come first.
  sigset_t blocked;
  sigfillset(&blocked);
  ::sigprocmask(SIG_SETMASK, &blocked, nullptr);
  // A session of its own: a signal to the shell's process group, or its
  // terminal's, leaves it to end the tree once the shell is gone.
  if (::setsid() < 0) fail();
  // The second line, after the pipe: a signal when the thread that started
  // it (the shell's main thread) ends, which also wakes a stopped
  // supervisor. A shell already gone has re-parented it.
  if (::prctl(PR_SET_PDEATHSIG, supervisor::kParentDeathSignal, 0, 0, 0) != 0) fail();
  if (::getppid() != shell) ::_exit(127);
  // Out of the way first: the shell may hold these among its first three.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) fail();
  const int moved_null = ::fcntl(null_fd, F_DUPFD_CLOEXEC, 10);
  const int moved_link = ::fcntl(link, F_DUPFD_CLOEXEC, 10);
  const int moved_report = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 10);
  // The supervisor writes its few lines where the shell writes its own.
  const int moved_err = has_stderr ? ::fcntl(2, F_DUPFD_CLOEXEC, 10) : moved_null;
  if (moved_null < 0 || moved_link < 0 || moved_report < 0 || moved_err < 0) fail();
  report_fd = moved_report;
  if (::dup2(moved_null, 0) < 0 || ::dup2(moved_null, 1) < 0 || ::dup2(moved_err, 2) < 0 ||
      ::dup2(moved_link, supervisor::kShellLink) < 0 || ::dup2(moved_report, supervisor::kReportFd) < 0) {
    fail();
  }
  report_fd = supervisor::kReportFd;
  supervisor::close_descriptors_from(supervisor::kReportFd + 1, -1);
  char* const argv[] = {const_cast<char*>(program), nullptr};
  ::execve(program, argv, envp);
  fail();
  ::_exit(127);
}

// Supervised kernels by the kernel's id, each with its supervisor and the
// shell's end of the pipe (-1 once the tree has been ended). Never destroyed:
// a kill at exit may still use it while statics are torn down.
struct Supervised {
  pid_t kernel, supervisor;
  int link;
  std::string mark;  // the environment entry that the kernel's tree starts with
};
struct Registry {
  std::mutex lock;
  std::vector<Supervised> entries;
};
Registry& registry() {
  static auto* supervised = new Registry;
  return *supervised;
}

// How long the exit waits for the supervisor, and then for what the shell
// ends itself.
constexpr long long kSupervisorDeadlineMs = supervisor::kEndDeadlineMs + 500;
constexpr long long kSecondLineDeadlineMs = 2000;

// Waits until the child `pid` has ended, and reaps it, or until the
// deadline; answers its wait status, or nullopt at the deadline.
std::optional<int> wait_child_until(pid_t pid, long long deadline_ms) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (pidfd >= 0) ::close(pidfd);
      return status;
    }
    if (got < 0 && errno != EINTR) {
      if (pidfd >= 0) ::close(pidfd);
      return 0;  // not a child any more: nothing to wait for
    }
    const long long left = deadline_ms - supervisor::now_ms();
    if (left <= 0) {
      if (pidfd >= 0) ::close(pidfd);
      return std::nullopt;
    }
    if (pidfd >= 0) {
      pollfd ended{pidfd, POLLIN, 0};
      ::poll(&ended, 1, static_cast<int>(left));
    } else {
      const timespec pause{0, 10'000'000};  // systems without pidfd: a look every 10 ms
      ::nanosleep(&pause, nullptr);
    }
  }
}

// Whether a process's environment, as it was started, holds `entry`.
bool environment_holds(pid_t pid, const std::string& entry) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/environ").c_str(), "r");
  if (!f) return false;
  std::string text(1, '\0');  // each entry, the first too, between two NULs
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  std::string needle(1, '\0');
  needle += entry;
  needle += '\0';
  return text.find(needle) != std::string::npos;
}

bool is_zombie(pid_t pid) {
  std::string stat;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buf[512] = {};
    if (std::fgets(buf, sizeof buf, f)) stat = buf;
    std::fclose(f);
  }
  const auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// The shell's children that the kernel's tree left it, as a subreaper: in a
// session other than the shell's, and started with the environment entry
// that marks this kernel's tree (its pairing code, which no other process
// of the shell's has). Every process of the kernel's tree is in a session
// that the tree made (the kernel starts in one of its own), while the
// shell's own children (WebKit's processes, and what GLib waits for) stay in
// the shell's, so this never takes a child that GLib watches; the mark
// keeps it off a program that something else of the shell's started as a
// daemon. An ended one is taken without a look at its mark: reaping a
// process of another session harms nothing. nullopt when the shell's
// children cannot be listed.
std::optional<std::vector<pid_t>> adopted_children(pid_t supervisor, const std::string& mark) {
  struct Context {
    pid_t supervisor, own_session;
    const std::string& mark;
    std::vector<pid_t> found;
  } ctx{supervisor, ::getsid(0), mark, {}};
  const int n = supervisor::for_each_child(
      ::getpid(),
      [](pid_t pid, void* p) {
        auto* c = static_cast<Context*>(p);
        const pid_t session = ::getsid(pid);
        if (pid == c->supervisor || session < 0 || session == c->own_session) return;
        if (is_zombie(pid) || environment_holds(pid, c->mark)) c->found.push_back(pid);
      },
      &ctx);
  if (n < 0) return std::nullopt;
  return std::move(ctx.found);
}

std::string named(pid_t pid) {
  std::string name;
  if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r")) {
    char buf[64] = {};
    if (std::fgets(buf, sizeof buf, f)) name = buf;
    std::fclose(f);
  }
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

// The second line: ends, as found, what the kernel's tree left the shell,
// and reaps those children by their ids, never with waitpid(-1), until none
// is left or the deadline; answers what was left. Without a list of
// children it reaches the kernel's process group, while the kernel is an
// unreaped child of the shell (adopted from a supervisor that died), whose
// group id is then still the kernel's.
std::vector<pid_t> end_adopted(pid_t supervisor, pid_t kernel, const std::string& mark, long long deadline_ms,
                               int* ended) {
  while (true) {
    const std::optional<std::vector<pid_t>> adopted = adopted_children(supervisor, mark);
    if (!adopted) {
      siginfo_t info{};
      if (kernel > 0 && ::waitid(P_PID, static_cast<id_t>(kernel), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        ::kill(-kernel, SIGKILL);
        ::kill(kernel, SIGKILL);
        if (wait_child_until(kernel, deadline_ms)) ++*ended;
      }
      return {};
    }
    std::vector<pid_t> left;
    for (pid_t pid : *adopted) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        ++*ended;
        continue;
      }
      supervisor::end_tree(pid);
      left.push_back(pid);
    }
    if (left.empty()) return {};
    if (supervisor::now_ms() >= deadline_ms) return left;
    const timespec pause{0, 5'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// Closes the pipe and sends the end signal, with SIGCONT for a supervisor
// that was stopped (a fork of the shell that never ran a program may hold
// the pipe too; the supervisor is the shell's own unreaped child, so the
// signals reach no other process). The supervisor ends and reaps every
// descendant, then exits: waiting for it is waiting until the tree is gone.
// Past the deadline it is killed. Then the shell ends what came to it: all
// of the tree when the supervisor was killed early. One line on standard
// error tells of a supervisor that did not end as asked, or of what could
// not be ended.
void end_supervised(pid_t supervisor, int link, pid_t kernel, const std::string& mark) {
  const long long start = supervisor::now_ms();
  ::close(link);
  ::kill(supervisor, SIGCONT);
  ::kill(supervisor, supervisor::kEndSignal);
  std::string trouble;
  std::optional<int> status = wait_child_until(supervisor, start + kSupervisorDeadlineMs);
  if (!status) {
    ::kill(supervisor, SIGKILL);
    while (::waitpid(supervisor, nullptr, 0) < 0 && errno == EINTR) {
    }
    trouble = "the kernel supervisor did not end within " + std::to_string(kSupervisorDeadlineMs) + " ms and was killed";
  } else if (WIFSIGNALED(*status)) {
    trouble = "the kernel supervisor had been ended by signal " + std::to_string(WTERMSIG(*status));
  }
  int ended = 0;
  const std::vector<pid_t> left =
      end_adopted(supervisor, kernel, mark, supervisor::now_ms() + kSecondLineDeadlineMs, &ended);
  if (trouble.empty() && left.empty()) return;
  std::string line = "[tidewright] " + trouble;
  if (left.empty()) {
    line += "; the shell ended what was left of the kernel's processes";
  } else {
    line += (trouble.empty() ? "" : "; ") + std::string("could not end these processes of the kernel's within ") +
            std::to_string(supervisor::now_ms() - start) + " ms: ";
    for (std::size_t i = 0; i < left.size(); ++i) line += (i ? ", " : "") + named(left[i]);
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// Everything of a start's report: the kernel's id, or the errno of the
// failed step and whether it was the supervisor's own start.
struct StartResult {
  pid_t kernel = -1;
  int error = 0;
  bool supervisor_failed = false;
  bool silent = false;  // the supervisor ended without a word
};

StartResult read_report(int fd) {
  StartResult result;
  supervisor::Report r{};
  std::size_t have = 0;
  while (true) {
    const ssize_t n = ::read(fd, reinterpret_cast<char*>(&r) + have, sizeof r - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
    if (have < sizeof r) continue;
    have = 0;
    if (r.kind == supervisor::kStarted) {
      result.kernel = r.value;
    } else if ((r.kind == supervisor::kFailed || r.kind == supervisor::kSetupFailed) && result.error == 0) {
      result.error = r.value;
      result.supervisor_failed = r.kind == supervisor::kSetupFailed;
    }
  }
  if (result.error == 0 && result.kernel <= 0) result.silent = true;
  return result;
}

std::nullopt_t spawn_failed(const std::string& why) {
  std::fprintf(stderr, "%s%s\n", kSpawnFailure, why.c_str());
  return std::nullopt;
}

std::nullopt_t spawn_failed(int err) { return spawn_failed(std::string(std::strerror(err))); }

}  // namespace

std::optional<KernelChild> spawn_kernel(const std::string& pairing_code) {
  const std::string python = env_text("TIDEWRIGHT_PYTHON").value_or(default_python());
  const std::string dir = env_text("TIDEWRIGHT_KERNEL_DIR").value_or(default_kernel_dir());

  // The shell's environment, each of the three replacing an inherited value.
  const std::pair<std::string_view, std::string> added[] = {
      {"TIDEWRIGHT_GATEWAY", "1"},
      {"TIDEWRIGHT_NO_STDIO", "1"},
      {"TIDEWRIGHT_PAIRING_CODE", pairing_code},
  };
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : added) {
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=') replaced = true;
    }
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : added) env.push_back(std::string(name) + "=" + value);
  const std::string mark = env.back();  // the pairing code's entry
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Resolved before the fork: the child may only make async-signal-safe calls.
  const std::optional<std::string> program = resolve_program(python);
  if (!program) return spawn_failed(ENOENT);
  const std::string supervisor = supervisor_path();
  if (::access(supervisor.c_str(), X_OK) != 0) {
    return spawn_failed("no kernel supervisor at " + supervisor + ": " + std::strerror(errno));
  }
  const std::string request = encode_request({dir, *program, python, "-m", "tidewright"});
  // Written whole into the pipe's buffer before the supervisor reads it.
  if (request.size() > 60 * 1024) return spawn_failed(E2BIG);

  // What a supervisor killed or stopped by the kernel leaves comes to the
  // shell, not to init: the shell ends it at exit.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  if (!supervisor::children_listable()) {
    std::fprintf(stderr,
                 "[tidewright] %s cannot list a process's children: at exit only the kernel's process group "
                 "is ended, not what left it\n",
                 supervisor::proc_root);
  }

  // Checked before any descriptor is opened here: a closed standard error
  // would be taken by the pipes below.
  const bool has_stderr = ::fcntl(2, F_GETFD) >= 0;
  // The pipe's write end stays with the shell alone for its whole life:
  // close-on-exec keeps it out of every program the shell starts.
  int link[2];
  if (::pipe2(link, O_CLOEXEC) != 0) return spawn_failed(errno);
  link[1] = above_standard(link[1]);
  int report[2];
  if (link[1] < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(link[0]);
    if (link[1] >= 0) ::close(link[1]);
    return spawn_failed(err);
  }

  const pid_t shell = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) exec_supervisor(supervisor.c_str(), link[0], report[1], envp.data(), shell, has_stderr);
  ::close(report[1]);
  if (pid < 0) {
    const int err = errno;
    for (int fd : {link[0], link[1], report[0]}) ::close(fd);
    return spawn_failed(err);
  }
  // The shell's own read end keeps the pipe open for this write, whatever the
  // supervisor does; the request fits the pipe's buffer.
  const ssize_t written = ::write(link[1], request.data(), request.size());
  ::close(link[0]);
  StartResult started = read_report(report[0]);
  ::close(report[0]);
  if (written != static_cast<ssize_t>(request.size()) || started.error != 0 || started.silent) {
    // Whatever did start ends with the supervisor.
    end_supervised(pid, link[1], started.kernel, mark);
    if (started.silent) return spawn_failed("the kernel supervisor " + supervisor + " ended without starting the kernel");
    if (started.supervisor_failed) {
      return spawn_failed("the kernel supervisor " + supervisor + " could not start: " + std::strerror(started.error));
    }
    return spawn_failed(started.error != 0 ? started.error : EIO);
  }
  {
    std::lock_guard<std::mutex> lock(registry().lock);
    registry().entries.push_back({started.kernel, pid, link[1], mark});
  }
  return KernelChild(std::make_unique<KernelChild::Native>(KernelChild::Native{started.kernel}));
}

void kill_process_tree(std::uint32_t id) {
  // Only a kernel this shell started: the registry maps it to its supervisor.
  std::lock_guard<std::mutex> lock(registry().lock);
  for (auto& entry : registry().entries) {
    if (static_cast<std::uint32_t>(entry.kernel) != id || entry.link < 0) continue;
    end_supervised(entry.supervisor, entry.link, entry.kernel, entry.mark);
    entry.link = -1;
  }
}

}  // namespace tw::shell
