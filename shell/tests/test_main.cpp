// The test program's entry. Many tests start process trees, and a test that
// fails half-way can leave a sleeper behind. One that outlives the program
// keeps CTest's output pipe open, and CTest then waits for it without end.
// So this program is a child subreaper, which makes every orphaned
// descendant its child, and after each test it ends every child left.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "process_tree.hpp"

namespace {

class EndWhatATestLeft : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    const long long deadline = tw::supervisor::now_ms() + 10'000;
    while (true) {
      while (::waitpid(-1, nullptr, WNOHANG) > 0) {
      }
      const int left = tw::supervisor::for_each_child(
          ::getpid(), [](pid_t pid, void*) { tw::supervisor::end_tree(pid); }, nullptr);
      if (left <= 0 || tw::supervisor::now_ms() > deadline) return;
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndWhatATestLeft);
  return RUN_ALL_TESTS();
}
