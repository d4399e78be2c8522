// Kernel supervision against real processes: the recording kernel
// (fake-kernel/) reports what it was started with.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>

#include <nlohmann/json.hpp>

#include "kernel_process.hpp"
#include "managed_state.hpp"
#include "processes.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tw::platform::RunEvent;
using tw::platform::RunEventKind;
using tw::test::alive;
using tw::test::exists;
using tw::test::wait_until;

namespace {

// Changes environment variables and puts the old values back when it goes out of scope. Spawned
// kernels inherit this environment, so changes have to be made before the spawn.
class ScopedEnv {
 public:
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  ~ScopedEnv() {
    // Undone from the newest to the oldest. When a test sets a name the fixture has already set,
    // the fixture's value comes back first and the original last, so the original stands.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  // The old value is copied, since setenv may invalidate the pointer from getenv. nullopt records
  // a name that was unset, which is not the same as one set to an empty string.
  void remember(const char* name) {
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Gives each test a directory of its own, points the spawn code at the fixture kernel and cleans
// up the processes a test has tracked. A test picks another kernel behaviour by setting
// TW_FAKE_MODE before it spawns.
class KernelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-kernel-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    report_ = dir_ / "report.json";
    env_.set("TIDEWRIGHT_PYTHON", TW_TEST_PYTHON);
    env_.set("TIDEWRIGHT_KERNEL_DIR", TW_FAKE_KERNEL_DIR);
    env_.set("PYTHONDONTWRITEBYTECODE", "1");
    env_.set("TW_FAKE_REPORT", report_.string());
    env_.set("TW_FAKE_MODE", "stay");
  }
  void TearDown() override {
    // Runs after a failed assertion too, so processes are tracked as soon as their ids are known.
    // Many of them are not children of this process; waitpid then fails at once, and WNOHANG keeps
    // it from blocking on those that are.
    for (pid_t p : started_) {
      if (alive(p)) ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, WNOHANG);
    }
    std::error_code ec;
    // The error_code form does not throw when something cannot be removed.
    fs::remove_all(dir_, ec);
  }

  // Also serves as the sign that the kernel is running. The file is read once, as soon as it
  // exists, so the fixture kernel has to put it in place complete. If it never comes, parsing the
  // empty text throws and ends the test.
  Json wait_report() {
    EXPECT_TRUE(wait_until([&] { return fs::exists(report_); })) << "the fixture kernel wrote no report";
    std::ifstream in(report_);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }
  // Hands the id back, so that a process can be registered in the same expression that first
  // learns of it.
  pid_t track(pid_t p) {
    started_.push_back(p);
    return p;
  }

  fs::path dir_, report_;
  ScopedEnv env_;
  std::vector<pid_t> started_;
};

// A name missing from the report gives "<unset>", which keeps it apart from one that was passed on
// empty.
std::string env_of(const Json& report, const char* name) {
  return report.at("env").value(name, "<unset>");
}

pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last one. From "12 (a b) S 7" this leaves "S 7": the state, then the
  // parent's id.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  char state;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  // The state letter follows the closing parenthesis and a space. A process that is gone gives
  // '?', so waiting for 'T', a stopped process, simply goes on.
  return close != std::string::npos && line.size() > close + 2 ? line[close + 2] : '?';
}

TEST_F(KernelFixture, StartsPythonModuleInKernelDirWithCodeEnvironmentAndOnlyNullStreams) {
  env_.set("TIDEWRIGHT_GATEWAY", "0");  // inherited values are replaced
  env_.set("TW_SHELL_MARKER", "kept");
  // Stray descriptors of the shell without close-on-exec, low and high.
  const int stray = ::open("/dev/null", O_RDONLY);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  // dup2 leaves close-on-exec off, so this descriptor reaches the kernel unless the spawn closes
  // it. A number as high as 900 shows that the closing does not stop after the first few.
  const int high = ::dup2(stray, 900);
  ASSERT_GE(stray, 3);
  ASSERT_EQ(high, 900);
  auto child = tw::shell::spawn_kernel("004213");
  // Closed only after the spawn, since they have to be open in the shell at that moment to test
  // anything.
  for (int fd : {stray, pipe_ends[0], pipe_ends[1], high}) ::close(fd);
  ASSERT_TRUE(child.has_value());
  pid_t pid = track(static_cast<pid_t>(child->id()));
  Json report = wait_report();

  EXPECT_EQ(fs::path(report.at("cwd").get<std::string>()), fs::canonical(TW_FAKE_KERNEL_DIR));
  EXPECT_EQ(env_of(report, "TIDEWRIGHT_GATEWAY"), "1");
  EXPECT_EQ(env_of(report, "TIDEWRIGHT_NO_STDIO"), "1");
  EXPECT_EQ(env_of(report, "TIDEWRIGHT_PAIRING_CODE"), "004213");
  EXPECT_EQ(env_of(report, "TW_SHELL_MARKER"), "kept");
  // The whole map is compared, so a leaked descriptor shows up as an extra key.
  EXPECT_EQ(report.at("fds"), Json({{"0", "/dev/null"}, {"1", "/dev/null"}, {"2", "/dev/null"}}));
  // Leads its own session and process group.
  EXPECT_EQ(report.at("sid"), pid);
  EXPECT_EQ(report.at("pgid"), pid);

  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string args((std::istreambuf_iterator<char>(cmdline)), {});
  // /proc ends every argument with a zero byte. The bytes are added as single characters because a
  // string literal would be cut off at the first one.
  EXPECT_EQ(args, std::string(TW_TEST_PYTHON) + '\0' + "-m" + '\0' + "tidewright" + '\0');

  tw::shell::kill_process_tree(child->id());
  // Checked without waiting: the process must be gone by the time the kill returns.
  EXPECT_FALSE(alive(pid));
}

// One way to make the spawn fail. A field left at nullopt keeps the fixture's setting, so a case
// breaks just one thing.
struct SpawnFailure {
  const char* name;
  std::optional<std::string> python;  // nullopt: keep the fixture's interpreter
  std::optional<std::string> dir;
};

class SpawnFailures : public KernelFixture, public ::testing::WithParamInterface<SpawnFailure> {};

TEST_P(SpawnFailures, WriteTheStandardErrorLineAndGiveNoChild) {
  const auto& p = GetParam();
  if (p.python) env_.set("TIDEWRIGHT_PYTHON", *p.python);
  if (p.dir) env_.set("TIDEWRIGHT_KERNEL_DIR", *p.dir);
  ::testing::internal::CaptureStderr();
  auto child = tw::shell::spawn_kernel("123456");
  std::string err = ::testing::internal::GetCapturedStderr();
  // Should a child start after all, it is tracked before the expectation fails, so it does not
  // outlive the test.
  if (child) track(static_cast<pid_t>(child->id()));
  EXPECT_FALSE(child.has_value());
  // The whole output is compared, so neither a second line nor another wording passes. An empty
  // interpreter name must give the same error as a missing file.
  EXPECT_EQ(err, std::string("[tidewright] failed to spawn kernel: ") + std::strerror(ENOENT) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnFailures,
    ::testing::Values(SpawnFailure{"empty_interpreter", std::string(""), std::nullopt},
                      SpawnFailure{"missing_interpreter", std::string("/nonexistent/python3"), std::nullopt},
                      SpawnFailure{"missing_kernel_directory", std::nullopt, std::string("/nonexistent/kernel-dir")}),
    [](const auto& info) { return std::string(info.param.name); });

// The three descendants differ in how they could slip away: one stays in the kernel's group, one
// has left its session, and one has left and also lost its parent. A signal to the group would
// reach the first alone, and a walk down from the kernel would miss the last.
TEST_F(KernelFixture, TreeKillReachesDescendantsAlsoOnesThatLeftTheGroupOrLostTheirParent) {
  env_.set("TW_FAKE_MODE", "tree");
  auto child = tw::shell::spawn_kernel("000000");
  ASSERT_TRUE(child.has_value());
  pid_t pid = track(static_cast<pid_t>(child->id()));
  Json report = wait_report();
  pid_t in_group = track(report.at("child").get<pid_t>());
  pid_t escaped = track(report.at("escaped").get<pid_t>());
  pid_t orphan = track(report.at("orphan").get<pid_t>());
  ASSERT_TRUE(alive(in_group));
  ASSERT_TRUE(alive(escaped));
  ASSERT_TRUE(alive(orphan));
  // Makes sure that the fixture did what the test is about; otherwise a plain group kill would
  // pass.
  ASSERT_NE(::getsid(escaped), pid);  // really left the kernel's session
  ASSERT_NE(::getsid(orphan), pid);
  // The kernel's parent is not the shell but a process in between, which takes in orphans and ends
  // the tree.
  const pid_t supervisor = parent_of(pid);
  EXPECT_NE(supervisor, ::getpid());
  EXPECT_EQ(parent_of(orphan), supervisor);  // adopted by the supervisor, not by init

  tw::shell::kill_process_tree(child->id());
  EXPECT_FALSE(alive(pid));
  EXPECT_FALSE(alive(in_group));
  EXPECT_FALSE(alive(escaped));
  EXPECT_FALSE(alive(orphan));
}

// The sum of a process's context switches: it stands still while the process
// sleeps, however busy the machine is.
long context_switches(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    // Matches two lines, voluntary_ctxt_switches and nonvoluntary_ctxt_switches, and adds the
    // number after each colon.
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

TEST_F(KernelFixture, WhatAKernelThatEndedAtOnceLeftIsAdoptedReapedAndKilledAtExitWithNothingPolling) {
  env_.set("TW_FAKE_MODE", "leave");
  auto child = tw::shell::spawn_kernel("000000");
  ASSERT_TRUE(child.has_value());
  pid_t pid = track(static_cast<pid_t>(child->id()));
  // Still works if the kernel has already ended: until it is reaped it stays in /proc with its
  // parent's id.
  const pid_t supervisor = parent_of(pid);
  Json report = wait_report();
  pid_t lasting = track(report.at("lasting").get<pid_t>());
  pid_t brief = track(report.at("brief").get<pid_t>());
  // A zombie no longer counts as alive but still exists. The checks below use this difference to
  // tell ended from reaped.
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }));

  // Adoption happens when the former parent ends, which may come a little after the report, so it
  // is waited for.
  EXPECT_TRUE(wait_until([&] { return parent_of(lasting) == supervisor; }));
  EXPECT_TRUE(wait_until([&] { return !exists(brief); })) << "an adopted descendant that ended was left a zombie";
  EXPECT_TRUE(exists(pid)) << "the kernel is reaped only at the end, so its id is not handed on";

  // Nothing ends now, so nothing may wake the supervisor: it must not poll.
  const long before = context_switches(supervisor);
  // Long enough to show a timer: a supervisor that looked around once a second would wake about
  // twice and raise the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(context_switches(supervisor), before);

  tw::shell::kill_process_tree(child->id());
  EXPECT_FALSE(alive(lasting));
  EXPECT_FALSE(exists(pid));
  // The supervisor has to be reaped as well, so the exit leaves no zombie of its own.
  EXPECT_FALSE(exists(supervisor));
}

TEST_F(KernelFixture, AnEndedDescendantIsReapedAmongHundredsOfAdoptedOnes) {
  env_.set("TW_FAKE_MODE", "leave");
  // Asks the fixture for 300 more descendants, so the one that ended has to be noticed among many
  // that go on running.
  env_.set("TW_FAKE_CROWD", "300");
  auto child = tw::shell::spawn_kernel("000000");
  ASSERT_TRUE(child.has_value());
  pid_t pid = track(static_cast<pid_t>(child->id()));
  const pid_t supervisor = parent_of(pid);
  Json report = wait_report();
  // The whole crowd is tracked before the first assertion that could end the test and leave the
  // processes behind.
  for (const auto& p : report.at("crowd")) track(p.get<pid_t>());
  pid_t brief = track(report.at("brief").get<pid_t>());
  track(report.at("lasting").get<pid_t>());
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }));
  EXPECT_TRUE(wait_until([&] { return !exists(brief); })) << "an adopted descendant that ended was left a zombie";
  tw::shell::kill_process_tree(child->id());
  EXPECT_FALSE(exists(supervisor));
  for (const auto& p : report.at("crowd")) EXPECT_FALSE(alive(p.get<pid_t>()));
}

// What a kernel may do to the supervisor between it and the shell.
struct HostileKernel {
  const char* name;
  const char* mode;
  const char* report_key;  // its descendant that must not outlive the exit; "" when none is promised
  const char* told;        // what the exit writes on standard error ("" for nothing)
};

class HostileKernels : public KernelFixture, public ::testing::WithParamInterface<HostileKernel> {};

// The processes in a session, for cleaning up after a loop that keeps forking.
std::vector<pid_t> session_members(pid_t session) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    const pid_t q = std::stoi(name);
    // getsid gives -1 for a process that ended during the scan, which matches no session.
    if (::getsid(q) == session) found.push_back(q);
  }
  return found;
}

// A sleeper in a session of its own whose parent ends at once; answers its id.
pid_t own_daemon() {
  // Only the middle process learns the sleeper's id, so it is passed back through a pipe.
  int ids[2];
  if (::pipe(ids) != 0) return -1;
  // The middle process ends at once, which makes the sleeper an orphan. Both forked copies leave
  // by exec or _exit, so neither runs the test program's own exit work.
  const pid_t mid = ::fork();
  if (mid == 0) {
    ::setsid();
    const pid_t daemon = ::fork();
    if (daemon == 0) {
      ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Written before the middle process ends. An id fits into the pipe's buffer, so waiting for
    // that process before reading cannot deadlock.
    ssize_t ignored = ::write(ids[1], &daemon, sizeof daemon);
    (void)ignored;
    ::_exit(0);
  }
  ::waitpid(mid, nullptr, 0);
  // Stays -1 if nothing could be read.
  pid_t daemon = -1;
  ssize_t ignored = ::read(ids[0], &daemon, sizeof daemon);
  (void)ignored;
  ::close(ids[0]);
  ::close(ids[1]);
  return daemon;
}

TEST_P(HostileKernels, CannotKeepItsTreeAliveOrHoldUpTheExit) {
  const auto& p = GetParam();
  env_.set("TW_FAKE_MODE", p.mode);
  auto child = tw::shell::spawn_kernel("000000");
  ASSERT_TRUE(child.has_value());
  const pid_t kernel = track(static_cast<pid_t>(child->id()));
  Json report = wait_report();
  // As the kernel found it: by now the kernel may have killed it.
  const pid_t supervisor = report.at("ppid").get<pid_t>();
  // An empty key means that the case promises nothing about a descendant; -1 then skips the check
  // after the exit.
  const pid_t descendant = *p.report_key ? track(report.at(p.report_key).get<pid_t>()) : -1;
  if (std::string(p.mode) == "kill-parent") {
    // The shell, a child subreaper, adopts what the kernel started.
    ASSERT_TRUE(wait_until([&] { return parent_of(descendant) == ::getpid(); }));
  } else if (std::string(p.mode) == "stop-parent") {
    // The stop has to have taken effect first, or the exit would meet a supervisor that still
    // works normally.
    ASSERT_TRUE(wait_until([&] { return state_of(supervisor) == 'T'; }));
  }

  // A daemon of the shell's own (as a program it launched may become): in a
  // session of its own and adopted by the shell too, but none of the kernel's.
  const pid_t daemon = track(own_daemon());
  // Adoption by the shell makes this daemon look like what a killed supervisor leaves behind, so
  // the exit has to tell the two apart.
  ASSERT_TRUE(wait_until([&] { return parent_of(daemon) == ::getpid(); }));

  ::testing::internal::CaptureStderr();
  tw::shell::kill_process_tree(child->id());  // returns: the exit is bounded
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(exists(supervisor));
  EXPECT_FALSE(alive(kernel));
  if (descendant > 0) {
    // Polled for up to two seconds.
    EXPECT_TRUE(wait_until([&] { return !alive(descendant); }, std::chrono::seconds(2)))
        << "a descendant of the kernel outlived the shell's exit";
  }
  if (*p.told) {
    EXPECT_NE(err.find(p.told), std::string::npos) << err;
  }
  EXPECT_TRUE(alive(daemon)) << "the exit ended a process the kernel did not start";
  // The looper's id is also its session's id, so what is left of the loop can be found and ended
  // here.
  if (report.contains("looper")) {
    // A bound, not a claim that every generation was caught.
    for (pid_t q : session_members(report.at("looper").get<pid_t>())) ::kill(q, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileKernels,
    ::testing::Values(
        HostileKernel{"kills_its_supervisor", "kill-parent", "child",
                      "[tidewright] the kernel supervisor had been ended by signal 9; the shell ended what was left"},
        HostileKernel{"stops_its_supervisor", "stop-parent", "child", ""},
        HostileKernel{"starts_a_fork_and_exit_loop", "fork-loop", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// How a shell ends that runs no exit sequence at all.
struct ShellEnd {
  const char* name;
  int signal;          // 0: the shell exits on its own
  bool fork_holds_fds;  // a fork of the shell (no exec) still holds its descriptors
  bool supervisor_stopped = false;  // the supervisor was stopped before the shell ended
};

class ShellEnds : public KernelFixture, public ::testing::WithParamInterface<ShellEnd> {};

// The shell itself has to die here, so a forked copy plays its part and the test process stays
// behind to watch. No exit code runs in that copy, so the tree must notice the end by itself.
TEST_P(ShellEnds, TakeTheKernelsWholeTreeAlongWithinTwoSeconds) {
  const auto& p = GetParam();
  env_.set("TW_FAKE_MODE", "tree");
  int control[2];
  ASSERT_EQ(::pipe(control), 0);
  // A stand-in shell: starts the kernel, then waits for the test.
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::close(control[1]);
    auto child = tw::shell::spawn_kernel("000000");
    if (!child) ::_exit(1);
    // This fork keeps copies of the shell's descriptors and never execs, so a pipe held by the
    // shell does not close when the shell dies.
    if (p.fork_holds_fds && ::fork() == 0) {
      while (true) ::pause();
    }
    char byte;
    while (::read(control[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(control[0]);
  Json report = wait_report();
  const pid_t kernel = track(report.at("pid").get<pid_t>());
  // Index 1 is the supervisor; the code below relies on this place.
  std::vector<pid_t> tree = {kernel, parent_of(kernel)};
  for (const char* key : {"child", "escaped", "orphan"}) tree.push_back(track(report.at(key).get<pid_t>()));
  for (pid_t q : tree) ASSERT_TRUE(alive(q));
  pid_t holder = -1;
  if (p.fork_holds_fds) {
    ASSERT_TRUE(wait_until([&] {
      for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        const pid_t q = std::stoi(name);
        if (q != tree[1] && parent_of(q) == shell) {
          holder = track(q);
          return true;
        }
      }
      return false;
    }));
  }

  if (p.supervisor_stopped) {
    ::kill(tree[1], SIGSTOP);
    ASSERT_TRUE(wait_until([&] { return state_of(tree[1]) == 'T'; }));
  }
  if (p.signal) ::kill(shell, p.signal);
  ::close(control[1]);
  ::waitpid(shell, nullptr, 0);
  // The supervisor is in the list too, so it has to end along with the processes it watched.
  EXPECT_TRUE(wait_until([&] { return std::none_of(tree.begin(), tree.end(), alive); }, std::chrono::seconds(2)))
      << "a process of the kernel's tree outlived the shell";
  if (holder > 0) {
    EXPECT_TRUE(alive(holder));  // not of the kernel's tree
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellEnds,
    ::testing::Values(ShellEnd{"killed", SIGKILL, false}, ShellEnd{"crashed", SIGSEGV, false},
                      ShellEnd{"exited", 0, false},
                      // The pipe stays open in the fork; the parent-death signal still comes.
                      ShellEnd{"killed_while_a_fork_holds_its_pipe", SIGKILL, true},
                      // Its parent-death signal wakes it again.
                      ShellEnd{"killed_while_its_supervisor_is_stopped", SIGKILL, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelFixture, KillingAnAlreadyEndedKernelChangesNothing) {
  env_.set("TW_FAKE_MODE", "exit");
  auto child = tw::shell::spawn_kernel("000000");
  ASSERT_TRUE(child.has_value());
  pid_t pid = track(static_cast<pid_t>(child->id()));
  wait_report();
  ASSERT_TRUE(wait_until([&] { return !alive(pid); }));
  // A child of this process, as a supervisor would be, but not started by spawn_kernel. It shows
  // that an id is matched against known kernels before anything is signalled.
  pid_t bystander = track(::fork());
  if (bystander == 0) {
    ::pause();
    ::_exit(0);
  }
  tw::shell::kill_process_tree(child->id());
  // An id that is no kernel of this shell is left alone.
  tw::shell::kill_process_tree(static_cast<std::uint32_t>(bystander));
  EXPECT_TRUE(alive(bystander));
  EXPECT_TRUE(alive(::getpid()));
}

// --- setup hook and run events ---------------------------------------------

struct Harness {
  tw::platform::StateRegistry state;
  // Built from the registry above, so the two must keep this order.
  tw::platform::AppHandle app{state};
  std::vector<std::uint32_t> killed;
  // Stands in for the real kill and notes the ids instead. It captures this object, which must
  // therefore outlive it.
  tw::shell::KillFn recorder() {
    return [this](std::uint32_t pid) { killed.push_back(pid); };
  }
  // The setup hook and the run events find the kernel's slot through the registry, so it has to be
  // there before either runs.
  Harness() { state.manage(tw::shell::KernelProcess{}); }
  tw::shell::KernelProcess& kernel() { return *state.try_state<tw::shell::KernelProcess>(); }
};

TEST_F(KernelFixture, SetupStoresTheKernelAndOnlyTheFinalExitKillsItsTree) {
  Harness h;
  tw::shell::setup_hook(h.app, "424242");
  std::uint32_t id;
  {
    // The inner scope releases the lock before the run events below, which may need the same slot.
    auto slot = h.kernel().slot->lock();
    ASSERT_TRUE(slot->has_value());
    id = (*slot)->id();
  }
  pid_t pid = track(static_cast<pid_t>(id));
  EXPECT_EQ(env_of(wait_report(), "TIDEWRIGHT_PAIRING_CODE"), "424242");

  for (auto kind : {RunEventKind::Ready, RunEventKind::WindowCloseRequested, RunEventKind::WindowDestroyed,
                    RunEventKind::WindowResized, RunEventKind::ExitRequested}) {
    // With the recorder in place, a kill on the wrong event is noted instead of carried out, and
    // the kernel stays up for the real exit.
    tw::shell::on_run_event(h.app, RunEvent{kind, "main", 0}, h.recorder());
  }
  EXPECT_TRUE(h.killed.empty());
  EXPECT_TRUE(alive(pid));

  // No kill function is passed, so the default one runs and really ends the tree.
  tw::shell::on_run_event(h.app, RunEvent{RunEventKind::Exit, {}, 0});
  EXPECT_FALSE(alive(pid));
  auto slot = h.kernel().slot->lock();
  EXPECT_TRUE(slot->has_value());  // the handle stays in the slot
}

TEST_F(KernelFixture, FailedStartLeavesSlotEmptyAndExitRunsNoKill) {
  env_.set("TIDEWRIGHT_PYTHON", "");
  Harness h;
  ::testing::internal::CaptureStderr();
  auto result = tw::shell::setup_hook(h.app, "111111");
  std::string err = ::testing::internal::GetCapturedStderr();
  // A kernel that cannot start does not fail the setup: the shell carries on with an empty slot.
  EXPECT_TRUE(result.ok);
  EXPECT_NE(err.find("[tidewright] failed to spawn kernel: "), std::string::npos);
  EXPECT_FALSE(h.kernel().slot->lock()->has_value());
  tw::shell::on_run_event(h.app, RunEvent{RunEventKind::Exit, {}, 0}, h.recorder());
  EXPECT_TRUE(h.killed.empty());
}

TEST_F(KernelFixture, PoisonedSlotIsCheckedBySetupAndByExit) {
  Harness h;
  try {
    // Leaving the scope by an exception while the lock is held is what poisons the slot.
    auto slot = h.kernel().slot->lock();
    throw std::runtime_error("failed while holding the slot");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(h.kernel().slot->is_poisoned());

  std::optional<std::uint32_t> started;
  // The slot will stay empty, so this wrapper around the real spawn is how the test learns the id
  // of the started kernel.
  tw::shell::setup_hook(h.app, "222222", [&](const std::string& code) {
    auto child = tw::shell::spawn_kernel(code);
    if (child) started = track(static_cast<pid_t>(child->id()));
    return child;
  });
  ASSERT_TRUE(started.has_value());
  // Dropping the handle does not end the process, as the last check shows; the fixture's cleanup
  // does that.
  EXPECT_FALSE(h.kernel().slot->lock()->has_value());  // released, not stored
  tw::shell::on_run_event(h.app, RunEvent{RunEventKind::Exit, {}, 0}, h.recorder());
  EXPECT_TRUE(h.killed.empty());
  EXPECT_TRUE(alive(static_cast<pid_t>(*started)));  // left running, as documented
}

TEST(KernelEnvironment, InvalidUtf8CountsAsUnsetAndEmptyIsKept) {
  ScopedEnv env;
  env.set("TW_TEST_TEXT", "\xff\xfe");
  EXPECT_FALSE(tw::shell::env_text("TW_TEST_TEXT").has_value());
  env.set("TW_TEST_TEXT", "\xed\xa0\x80");  // an encoded surrogate
  EXPECT_FALSE(tw::shell::env_text("TW_TEST_TEXT").has_value());
  env.set("TW_TEST_TEXT", "");
  // An empty value is a value, not a missing one, so it is not replaced by a default here.
  EXPECT_EQ(tw::shell::env_text("TW_TEST_TEXT"), std::optional<std::string>(""));
  env.set("TW_TEST_TEXT", "/opt/kernel/目录");
  EXPECT_EQ(tw::shell::env_text("TW_TEST_TEXT"), std::optional<std::string>("/opt/kernel/目录"));
  env.unset("TW_TEST_TEXT");
  EXPECT_FALSE(tw::shell::env_text("TW_TEST_TEXT").has_value());
}

TEST(KernelDefaults, AreAbsolutePaths) {
  EXPECT_TRUE(fs::path(tw::shell::default_python()).is_absolute());
  EXPECT_TRUE(fs::path(tw::shell::default_kernel_dir()).is_absolute());
}

}  // namespace

// --- where the supervisor must sit ------------------------------------------

namespace {

// Run by the test below in a copy of this program: one start of the kernel.
TEST(SpawnProbe, StartsTheKernelOnce) {
  // Skipped in a normal run. The variable is set just for the copied program, where this test
  // makes one start and its messages are read from outside.
  if (!std::getenv("TW_SPAWN_PROBE")) GTEST_SKIP() << "run by SupervisorPlaces only";
  auto child = tw::shell::spawn_kernel("000000");
  if (child) tw::shell::kill_process_tree(child->id());
}

struct SupervisorPlace {
  const char* name;
  const char* program;  // nullptr: none beside the shell
  const char* told;     // after "[tidewright] failed to spawn kernel: "; %s is the path looked at
};

class SupervisorPlaces : public KernelFixture, public ::testing::WithParamInterface<SupervisorPlace> {};

// The supervisor is looked for beside the running executable, so the test copies its own program
// into an empty directory and controls what lies next to it.
TEST_P(SupervisorPlaces, OnlyBesideTheShellAndTheMessagesNameItAndThePath) {
  const auto& p = GetParam();
  const fs::path shell = dir_ / "tw_tests";
  fs::copy_file("/proc/self/exe", shell);
  fs::permissions(shell, fs::perms::owner_all);
  const fs::path supervisor = dir_ / "tidewright-supervisor";
  if (p.program) {
    // The unnamed stream is closed at the end of this statement. Linux refuses to run a file that
    // is still open for writing.
    std::ofstream(supervisor) << p.program;
    fs::permissions(supervisor, fs::perms::owner_all);
  }
  env_.set("TW_SPAWN_PROBE", "1");
  // popen reads standard output alone, and the spawn failure goes to standard error, so the two
  // are joined.
  const std::string command = shell.string() + " --gtest_filter=SpawnProbe.StartsTheKernelOnce 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out)) text += buf;
  ::pclose(out);
  char told[512];
  // Puts the path into the expected text, as in "no kernel supervisor at
  // /tmp/.../tidewright-supervisor: No such file or directory".
  std::snprintf(told, sizeof told, p.told, supervisor.c_str());
  // Searched for within the output, which also holds the test runner's own lines. The newline at
  // the end makes sure that nothing follows the message.
  EXPECT_NE(text.find(std::string("[tidewright] failed to spawn kernel: ") + told + "\n"), std::string::npos) << text;
}

// The first and last cases both end in "No such file or directory", once for the supervisor and
// once for the interpreter its first line names. The wording before it has to keep them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, SupervisorPlaces,
    ::testing::Values(SupervisorPlace{"missing", nullptr, "no kernel supervisor at %s: No such file or directory"},
                      SupervisorPlace{"ends_without_a_word", "#!/bin/sh\nexit 0\n",
                                      "the kernel supervisor %s ended without starting the kernel"},
                      SupervisorPlace{"cannot_start", "#!/nonexistent/interpreter\n",
                                      "the kernel supervisor %s could not start: No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
