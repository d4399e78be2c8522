// The supervisor's own rules: reading the shell's start request, and ending
// every descendant, also ones in sessions of their own and orphans.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "process_tree.hpp"
#include "processes.hpp"
#include "supervisor.hpp"

namespace {

using tw::supervisor::Request;
using tw::test::alive;
using tw::test::exists;

std::string fields(std::initializer_list<const char*> list) {
  std::string out;
  for (const char* f : list) out.append(f).push_back('\0');
  return out;
}

TEST(SupervisorRequest, AWholeRequestGivesDirectoryProgramAndArguments) {
  std::string text = fields({"5", "/opt/kernel", "/usr/bin/python3", "python3", "-m", "tidewright"}) + "rest";
  Request req{};
  const long taken = tw::supervisor::parse_request(text.data(), text.size(), &req);
  EXPECT_EQ(taken, static_cast<long>(text.size() - 4));
  EXPECT_STREQ(req.dir, "/opt/kernel");
  EXPECT_STREQ(req.program, "/usr/bin/python3");
  ASSERT_STREQ(req.argv[0], "python3");
  EXPECT_STREQ(req.argv[1], "-m");
  EXPECT_STREQ(req.argv[2], "tidewright");
  EXPECT_EQ(req.argv[3], nullptr);
}

TEST(SupervisorRequest, AnEmptyDirectoryIsAFieldLikeAnyOther) {
  std::string text = fields({"3", "", "/bin/true", "true"});
  Request req{};
  EXPECT_EQ(tw::supervisor::parse_request(text.data(), text.size(), &req), static_cast<long>(text.size()));
  EXPECT_STREQ(req.dir, "");
  EXPECT_STREQ(req.argv[0], "true");
}

struct Partial {
  const char* name;
  std::string text;
  long expected;  // 0: wait for more, -1: refused
};

class SupervisorRequests : public ::testing::TestWithParam<Partial> {};

TEST_P(SupervisorRequests, AreTakenOnlyWhole) {
  std::string text = GetParam().text;
  Request req{};
  EXPECT_EQ(tw::supervisor::parse_request(text.data(), text.size(), &req), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SupervisorRequests,
    ::testing::Values(Partial{"nothing_yet", "", 0}, Partial{"count_only", fields({"3"}), 0},
                      Partial{"cut_in_a_field", fields({"3", "/dir", "/bin/true"}) + "tr", 0},
                      Partial{"count_without_end", "3", 0},
                      Partial{"no_number", fields({"x", "/dir", "/bin/true", "true"}), -1},
                      Partial{"no_argument_list", fields({"2", "/dir", "/bin/true"}), -1},
                      Partial{"too_many_arguments", fields({"99"}), -1},
                      Partial{"endless_count", std::string(40, '7'), -1}),
    [](const auto& info) { return std::string(info.param.name); });

void write_pid(int fd) {
  const pid_t self = ::getpid();
  ASSERT_EQ(::write(fd, &self, sizeof self), static_cast<ssize_t>(sizeof self));
}

[[noreturn]] void sleep_forever() {
  while (true) ::pause();
}

int children() {
  return tw::supervisor::for_each_child(::getpid(), [](pid_t, void*) {}, nullptr);
}

// In a forked subreaper: a child in a session of its own with a child of its
// own, and an orphan whose parent ended at once. Ends them all, then exits 0
// when it took the orphan in and nothing is left; else 2 or 3.
[[noreturn]] void subreaper_ending_a_tree(int report_fd) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  int pids[2];
  if (::pipe(pids) != 0) ::_exit(4);
  if (::fork() == 0) {
    // Only the subreaper answers: a test waits for its report or its end.
    ::close(report_fd);
    ::setsid();
    write_pid(pids[1]);
    if (::fork() == 0) {
      write_pid(pids[1]);
      sleep_forever();
    }
    if (::fork() == 0) {
      if (::fork() == 0) {
        write_pid(pids[1]);
        sleep_forever();
      }
      ::_exit(0);
    }
    sleep_forever();
  }
  pid_t tree[3];
  for (pid_t& p : tree) {
    if (::read(pids[0], &p, sizeof p) != static_cast<ssize_t>(sizeof p)) ::_exit(4);
  }
  if (::write(report_fd, tree, sizeof tree) != static_cast<ssize_t>(sizeof tree)) ::_exit(4);
  // The orphan comes to this process once its parent has ended.
  bool adopted = false;
  for (int tries = 0; tries < 2000 && !adopted; ++tries) {
    adopted = children() == 2;
    if (!adopted) ::usleep(5000);
  }
  if (!adopted) ::_exit(2);
  const int left = tw::supervisor::end_descendants(-1, tw::supervisor::now_ms() + 5000);
  const bool none_left = left == 0 && children() == 0 && ::waitpid(-1, nullptr, WNOHANG) < 0;
  ::_exit(none_left ? 0 : 3);
}

TEST(SupervisorEnd, KillsAndReapsEveryDescendantAlsoInOtherSessionsAndOrphans) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t subreaper = ::fork();
  ASSERT_GE(subreaper, 0);
  if (subreaper == 0) subreaper_ending_a_tree(report[1]);
  ::close(report[1]);
  pid_t tree[3] = {};
  EXPECT_EQ(::read(report[0], tree, sizeof tree), static_cast<ssize_t>(sizeof tree));
  ::close(report[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(subreaper, &status, 0), subreaper);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the orphan was not adopted; 3: a descendant was left";
  for (pid_t p : tree) {
    EXPECT_GT(p, 0);
    EXPECT_FALSE(exists(p)) << p;
  }
}

// In a forked subreaper on a system without /proc: a "kernel" leading its
// own session and group, with a child in that group and one in a session of
// its own. Ends the tree from the kernel; writes what it answered.
[[noreturn]] void subreaper_without_proc(int report_fd) {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  tw::supervisor::proc_root = "/nonexistent-proc";
  // One pipe per child: the two start in either order.
  int in_group[2], own_session[2];
  if (::pipe(in_group) != 0 || ::pipe(own_session) != 0) ::_exit(4);
  const pid_t kernel = ::fork();
  if (kernel == 0) {
    ::close(report_fd);
    ::setsid();
    if (::fork() == 0) {
      write_pid(in_group[1]);
      sleep_forever();
    }
    if (::fork() == 0) {
      ::setsid();
      write_pid(own_session[1]);
      sleep_forever();
    }
    sleep_forever();
  }
  pid_t tree[3] = {kernel};
  if (::read(in_group[0], &tree[1], sizeof tree[1]) != static_cast<ssize_t>(sizeof tree[1]) ||
      ::read(own_session[0], &tree[2], sizeof tree[2]) != static_cast<ssize_t>(sizeof tree[2])) {
    ::_exit(4);
  }
  const int left = tw::supervisor::end_descendants(kernel, tw::supervisor::now_ms() + 5000);
  const pid_t answer[4] = {tree[0], tree[1], tree[2], left};
  if (::write(report_fd, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) ::_exit(4);
  ::_exit(0);
}

TEST(SupervisorEnd, WithoutProcEndsTheKernelsGroupAndCountsWhatItCouldNotReach) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t subreaper = ::fork();
  ASSERT_GE(subreaper, 0);
  if (subreaper == 0) subreaper_without_proc(report[1]);
  ::close(report[1]);
  pid_t answer[4] = {};
  EXPECT_EQ(::read(report[0], answer, sizeof answer), static_cast<ssize_t>(sizeof answer));
  ::close(report[0]);
  ::waitpid(subreaper, nullptr, 0);
  const pid_t kernel = answer[0], in_group = answer[1], own_session = answer[2];
  EXPECT_FALSE(alive(kernel));  // reaped by the end
  // Killed, but it may not have run its exit yet on a busy machine.
  EXPECT_TRUE(tw::test::wait_until([&] { return !alive(in_group); }, std::chrono::seconds(2)));
  // Out of reach without a list of children; the caller hears of it.
  EXPECT_TRUE(alive(own_session));
  EXPECT_EQ(answer[3], 1);
  if (own_session > 0) ::kill(own_session, SIGKILL);
}

}  // namespace
