// Fatal start-up paths end the process with 101 before any window exists;
// each case runs in a forked child.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "startup.hpp"

namespace {

struct Outcome {
  // Stays -1 when the pipe cannot be made or the child did not exit normally, for instance on a
  // signal, so it cannot pass for 101.
  int exit_code = -1;
  std::string err;
};

// Runs the body in a child, because the code under test ends its own process, and collects the
// child's standard error through a pipe. A body that returns gives exit code 0.
Outcome run_forked(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 2);
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  // Read to the end before waiting: a child that fills the pipe would block and never exit. The
  // end comes only because the parent closed its own writing end above.
  Outcome out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.err.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

constexpr const char* kWindowMarker = "APPLICATION BUILT";

// Deps whose application build only leaves a marker and exits 0: no toolkit.
tw::shell::StartupDeps deps_with_marker() {
  auto deps = tw::shell::default_startup_deps();
  deps.build_app = [](tw::platform::Builder&&, tw::config::ShellContext&&) -> tw::platform::BuildResult {
    std::fprintf(stderr, "%s\n", kWindowMarker);
    std::fflush(stderr);
    // Leaves at once without exit handlers or static destructors, which the forked child shares
    // with the test program.
    std::_Exit(0);
  };
  return deps;
}

TEST(Startup, FailingContextBuildEndsWith101AndNoWindow) {
  auto deps = deps_with_marker();
  // Replaces the marker's step before it, so a marker in the output would mean that start-up went
  // on after the failure.
  deps.build_context = [](const tw::config::AssetTable&) -> tw::config::ShellContext {
    throw std::runtime_error("context exploded");
  };
  Outcome out = run_forked([&] { tw::shell::shell_main(deps); });
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_NE(out.err.find("context exploded"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("context failed during creation"), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find(kWindowMarker), std::string::npos) << out.err;
}

TEST(Startup, ContextThreadThatCannotBeCreatedEndsWith101AndNoWindow) {
  auto deps = deps_with_marker();
  // About half the address range, far more than can be mapped, so creating the thread fails.
  deps.context_stack_bytes = std::numeric_limits<std::size_t>::max() / 2;
  Outcome out = run_forked([&] { tw::shell::shell_main(deps); });
  EXPECT_EQ(out.exit_code, 101);
  // Searching backwards from position 0 tests for a prefix. The message says 8MiB although another
  // size was asked for here.
  EXPECT_EQ(out.err.rfind("unable to create thread with 8MiB stack: ", 0), 0u) << out.err;
  EXPECT_EQ(out.err.find(kWindowMarker), std::string::npos) << out.err;
}

// The context build stays real; only the last step reports a failure, by a null application and an
// error text.
TEST(Startup, ApplicationBuildFailureEndsWith101) {
  auto deps = tw::shell::default_startup_deps();
  deps.build_app = [](tw::platform::Builder&&, tw::config::ShellContext&&) {
    return tw::platform::BuildResult{nullptr, "cannot open the display"};
  };
  Outcome out = run_forked([&] { tw::shell::shell_main(deps); });
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_EQ(out.err, "error while building Tidewright application: cannot open the display\n");
}

// The variables are removed in the child, so the other tests keep their display.
TEST(Startup, WithoutADisplayTheRealBuildFailsWith101) {
  Outcome out = run_forked([] {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    tw::shell::shell_main();
  });
  EXPECT_EQ(out.exit_code, 101);
  EXPECT_NE(out.err.find("error while building Tidewright application: "), std::string::npos) << out.err;
}

// Runs in the test process, not in a fork, so the lambda's findings come back through the captured
// variables.
TEST(Startup, ContextIsBuiltOnAThreadWithAnEightMiBStack) {
  std::size_t stack = 0;
  bool other_thread = false;
  // Taken before the call, to compare with the thread that runs the lambda.
  const pthread_t caller = pthread_self();
  auto result = tw::shell::build_context_on_thread(
      [&](const tw::config::AssetTable& assets) {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        other_thread = !pthread_equal(pthread_self(), caller);
        return tw::config::build_shell_context(assets);
      },
      tw::config::embedded_asset_table());
  ASSERT_TRUE(result.context.has_value());
  EXPECT_TRUE(other_thread);
  // At least and not exactly 8 MiB, since the thread library may round the size up.
  EXPECT_GE(stack, std::size_t{8} * 1024 * 1024);
  EXPECT_FALSE(result.failed);
}

}  // namespace
