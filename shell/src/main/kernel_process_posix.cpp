// Kernel supervision on POSIX: fork and exec in a session of its own, and a
// tree kill through /proc at exit. No kernel outlives the shell: the kernel
// dies with it (a parent-death signal, which also covers a killed shell), and
// the shell adopts what a kernel leaves behind (it is a child subreaper), so
// the tree kill at exit reaches a descendant whose parent ended early; a
// watcher process kills the kernel's group when the shell is killed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "kernel_process.hpp"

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

[[noreturn]] void child_failed(int report_fd) {
  int err = errno;
  ssize_t ignored = ::write(report_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// In the forked child: every descriptor above the standard three goes, except
// `keep` (the report pipe, which the exec closes).
void close_inherited_descriptors(int keep) {
  const auto close_between = [](unsigned first, unsigned last) {
    return first > last || ::close_range(first, last, 0) == 0;
  };
  const unsigned k = static_cast<unsigned>(keep);
  if (close_between(3, k - 1) && close_between(k + 1, ~0U)) return;
  // Kernels before 5.9 have no close_range: close one by one up to the limit.
  rlimit limit{};
  rlim_t top = 65536;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < (1u << 20)) {
    top = limit.rlim_cur;
  }
  for (rlim_t fd = 3; fd < top; ++fd) {
    if (static_cast<int>(fd) != keep) ::close(static_cast<int>(fd));
  }
}

// In the forked child; async-signal-safe calls only.
[[noreturn]] void exec_kernel(const char* program, char* const argv[], char* const envp[], const char* dir,
                              int report_fd, pid_t shell) {
  sigset_t none;
  sigemptyset(&none);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Its own session, so it leads a process group that the kill at exit can reach.
  if (::setsid() < 0) child_failed(report_fd);
  // Killed when the shell's forking thread (the main thread) ends, however the
  // shell ends. A shell that died before this line has already re-parented us.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) child_failed(report_fd);
  if (::getppid() != shell) ::_exit(127);
  const int null_in = ::open("/dev/null", O_RDONLY);
  const int null_out = ::open("/dev/null", O_WRONLY);
  if (null_in < 0 || null_out < 0) child_failed(report_fd);
  if (::dup2(null_in, 0) < 0 || ::dup2(null_out, 1) < 0 || ::dup2(null_out, 2) < 0) child_failed(report_fd);
  close_inherited_descriptors(report_fd);
  if (::chdir(dir) != 0) child_failed(report_fd);
  ::execve(program, argv, envp);
  child_failed(report_fd);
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

// The watcher's program: the system shell, small and always there (a forked
// copy of this process would hold tens of megabytes of the toolkit's pages).
// Its standard input is the pipe from the shell; `read` returns when the pipe
// closes, that is when the shell is gone.
constexpr const char* kWatcherShell = "/bin/sh";
constexpr const char* kWatcherScript = "read _; kill -9 -\"$1\" 2>/dev/null";

// In the forked watcher; async-signal-safe calls only.
[[noreturn]] void exec_watcher(int shell_link, char* const argv[]) {
  // Ignored signals stay ignored across exec: a terminal's Ctrl+C, which the
  // shell answers with its own tree kill, leaves the watcher in place.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Holds none of the shell's files, its standard streams included.
  // dup2 onto another descriptor drops close-on-exec; the pipe may already be 0.
  if (shell_link == 0 ? ::fcntl(0, F_SETFD, 0) < 0 : ::dup2(shell_link, 0) < 0) ::_exit(127);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
  }
  close_inherited_descriptors(2);
  char* const no_env[] = {nullptr};
  ::execve(kWatcherShell, argv, no_env);
  ::_exit(127);
}

// A killed shell runs no tree kill, and the parent-death signal reaches the
// kernel alone, not the children it started. A small watcher outlives the
// shell for that moment: its pipe's only writer is the shell, so when the
// shell is gone, however it ended, the pipe reads as closed and the watcher
// kills the kernel's process group, where the kernel's children stay unless
// they leave it. It stays in the shell's session, so the tree kill and the
// reaping of adopted children leave it alone. At a normal exit the group is
// already empty and its kill finds no one.
void guard_kernel_group(pid_t kernel) {
  int link[2];
  if (::pipe2(link, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before the fork.
  std::string shell = kWatcherShell, dash_c = "-c", script = kWatcherScript, name = "tidewright-watch",
              group = std::to_string(kernel);
  char* const argv[] = {shell.data(), dash_c.data(), script.data(), name.data(), group.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) exec_watcher(link[0], argv);
  ::close(link[0]);
  // The write end stays open and unwritten for the shell's life (or closed at
  // once when there is no watcher); close-on-exec keeps it out of every
  // program the shell starts.
  if (pid < 0) ::close(link[1]);
}

// Kernels started and not yet reaped by the tree kill: never reaped as
// adopted orphans, so that their process ids stay theirs until the exit.
// Never destroyed: the reaper thread may still look at it while the process exits.
struct Kernels {
  std::mutex lock;
  std::set<pid_t> pids;
};
Kernels& kernels() {
  static auto* started = new Kernels;
  return *started;
}

struct ProcInfo {
  pid_t ppid, pgrp, session;
  char state;
};

std::optional<ProcInfo> read_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses: fields follow the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  ProcInfo info{};
  if (!(rest >> info.state >> info.ppid >> info.pgrp >> info.session)) return std::nullopt;
  return info;
}

std::map<pid_t, ProcInfo> snapshot() {
  std::map<pid_t, ProcInfo> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long p = std::strtol(e->d_name, &end, 10);
    if (p <= 0 || *end != '\0') continue;
    if (auto info = read_stat(static_cast<pid_t>(p))) out.emplace(static_cast<pid_t>(p), *info);
  }
  closedir(d);
  return out;
}

// A child of the shell that the shell did not start: the toolkit's helpers
// stay in the shell's session, and the kernel is known, so a child in another
// session came from the kernel's tree when its own parent ended.
bool adopted(pid_t pid, const ProcInfo& info, pid_t self, pid_t own_session) {
  return info.ppid == self && info.session != own_session && !kernels().pids.count(pid);
}

// Reaps adopted children that have ended; the toolkit reaps its own.
int reap_ended_adoptees(pid_t self, pid_t own_session) {
  std::lock_guard<std::mutex> lock(kernels().lock);
  int reaped = 0;
  for (const auto& [pid, info] : snapshot()) {
    if (info.state == 'Z' && adopted(pid, info, self, own_session) && ::waitpid(pid, nullptr, WNOHANG) == pid) ++reaped;
  }
  return reaped;
}

[[noreturn]] void reap_adopted_children() {
  const pid_t self = ::getpid();
  const pid_t own_session = ::getsid(0);
  while (true) {
    // Sleeps until a child has ended, leaving it unreaped for its owner.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) continue;
    // Nothing of ours ended (no child yet, or the kernel or a toolkit helper
    // that its owner reaps): look again in a moment.
    if (reap_ended_adoptees(self, own_session) == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

void forget_kernel(pid_t pid) {
  std::lock_guard<std::mutex> lock(kernels().lock);
  kernels().pids.erase(pid);
}

void adopt_orphans() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    std::thread(reap_adopted_children).detach();
  });
}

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
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string arg0 = python, arg1 = "-m", arg2 = "tidewright";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

  // Resolved before the fork: the child may only make async-signal-safe calls.
  const std::optional<std::string> program = resolve_program(python);
  if (!program) {
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, std::strerror(ENOENT));
    return std::nullopt;
  }

  // The child reports a failed set-up or exec through a close-on-exec pipe:
  // an exec that succeeds closes it without a word.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, std::strerror(errno));
    return std::nullopt;
  }
  report[1] = above_standard(report[1]);
  if (report[1] < 0) {
    const int err = errno;
    ::close(report[0]);
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, std::strerror(err));
    return std::nullopt;
  }

  adopt_orphans();
  const pid_t shell = ::getpid();
  std::unique_lock<std::mutex> known(kernels().lock);  // no reaping until the child is known
  const pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, std::strerror(err));
    return std::nullopt;
  }
  if (pid == 0) exec_kernel(program->c_str(), argv, envp.data(), dir.c_str(), report[1], shell);
  kernels().pids.insert(pid);
  known.unlock();

  ::close(report[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_errno)) {
    ::waitpid(pid, nullptr, 0);
    forget_kernel(pid);
    std::fprintf(stderr, "%s%s\n", kSpawnFailure, std::strerror(child_errno));
    return std::nullopt;
  }
  guard_kernel_group(pid);
  return KernelChild(std::make_unique<KernelChild::Native>(KernelChild::Native{pid}));
}

namespace {

// The root, its group and session, the children the shell adopted from it,
// and every descendant of these by parent links (which also finds one that
// started a session of its own).
std::set<pid_t> tree_of(pid_t root, const std::map<pid_t, ProcInfo>& procs, pid_t self, pid_t own_session) {
  std::set<pid_t> tree;
  if (procs.count(root)) tree.insert(root);
  for (const auto& [pid, info] : procs) {
    if (info.pgrp == root || info.session == root || adopted(pid, info, self, own_session)) tree.insert(pid);
  }
  bool grew = true;
  while (grew) {
    grew = false;
    for (const auto& [pid, info] : procs) {
      if (!tree.count(pid) && tree.count(info.ppid)) {
        tree.insert(pid);
        grew = true;
      }
    }
  }
  return tree;
}

bool gone(pid_t pid) {
  auto info = read_stat(pid);
  return !info || info->state == 'Z' || info->state == 'X';
}

}  // namespace

void kill_process_tree(std::uint32_t id) {
  const pid_t root = static_cast<pid_t>(id);
  const pid_t self = ::getpid();
  const pid_t own_session = ::getsid(0);
  if (root <= 1 || root == self) return;
  // The adopted children found here are reaped here, not meanwhile.
  std::lock_guard<std::mutex> lock(kernels().lock);

  // Stop the tree first so nothing forks or re-parents while it is walked;
  // repeat until a walk finds no one new.
  std::set<pid_t> found;
  for (int round = 0; round < 50; ++round) {
    std::set<pid_t> tree = tree_of(root, snapshot(), self, own_session);
    bool fresh = false;
    for (pid_t p : tree) {
      if (p == self || found.count(p)) continue;
      found.insert(p);
      ::kill(p, SIGSTOP);
      fresh = true;
    }
    if (!fresh) break;
  }
  for (pid_t p : found) ::kill(p, SIGKILL);
  ::kill(-root, SIGKILL);

  // Wait until every one is gone; the shell's own children (the kernel and
  // the adopted) are reaped here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::set<pid_t> waiting = found;
  waiting.insert(root);
  while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
    for (auto it = waiting.begin(); it != waiting.end();) {
      const pid_t r = ::waitpid(*it, nullptr, WNOHANG);
      const bool ended = r == *it || (r < 0 && errno == ECHILD && gone(*it));
      it = ended ? waiting.erase(it) : std::next(it);
    }
    if (!waiting.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kernels().pids.erase(root);
}

}  // namespace tw::shell
