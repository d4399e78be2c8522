// The test program's entry. Many tests start process trees, and a test that
// fails half-way can leave a sleeper behind. One that outlives the program
// keeps CTest's output pipe open, and CTest then waits for it without end.
// So this program is a child subreaper, which makes every orphaned
// descendant its child, and after each test it ends every child left.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "process_tree.hpp"
#include "supervisor.hpp"

namespace {

class EndWhatATestLeft : public ::testing::EmptyTestEventListener {
  // The supervisor's own end: what it does to the kernel's tree at exit.
  void OnTestEnd(const ::testing::TestInfo&) override {
    tw::supervisor::end_descendants(-1, tw::supervisor::now_ms() + 10'000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndWhatATestLeft);
  return RUN_ALL_TESTS();
}
