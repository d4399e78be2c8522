// Start-up on Windows: the context thread, and the fatal paths that end the
// process with 101 before any window exists (each in a process of its own).
#include <gtest/gtest.h>

#include "startup.hpp"
#include "win_support.hpp"

namespace {

// The builder lambda runs on the thread under test and records that thread's id and stack bounds
// through captured references, which the checks read after the call returns.
TEST(StartupOnWindows, ContextIsBuiltOnAnotherThreadWithAnEightMiBStack) {
  std::size_t reserved = 0;
  DWORD thread = 0;
  auto result = tw::shell::build_context_on_thread(
      [&](const tw::config::AssetTable& assets) {
        thread = GetCurrentThreadId();
        ULONG_PTR low = 0, high = 0;
        // The limits span the whole reserved range, not just the committed pages, so high - low is
        // the reservation.
        GetCurrentThreadStackLimits(&low, &high);
        reserved = high - low;
        return tw::config::build_shell_context(assets);
      },
      tw::config::embedded_asset_table());
  ASSERT_TRUE(result.context.has_value());
  EXPECT_FALSE(result.failed);
  // Had the builder never run, thread would still be 0 and pass here, but reserved would also be 0
  // and fail the next check.
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_GE(reserved, tw::shell::kContextStackBytes);
}

struct FatalStart {
  const char* name;
  bool real_shell;           // tidewright.exe itself, else the fixture's start-up role
  const wchar_t* arguments;  // the fixture's
  // Substrings that must all occur in standard error, in any order.
  std::vector<const char*> reported;
};

class FatalStartup : public ::testing::TestWithParam<FatalStart> {};

// run_program waits without a time limit, so each case must end by itself.
TEST_P(FatalStartup, EndsWith101BeforeAnyWindow) {
  const FatalStart& c = GetParam();
  const auto out = c.real_shell ? tw::test::run_program(tw::test::shell_program(), L"")
                                : tw::test::run_program(tw::test::fixture_program(), c.arguments);
  // A program that could not be started leaves exit_code at 0xFFFFFFFF, which fails here too.
  EXPECT_EQ(out.exit_code, 101u) << out.err;
  for (const char* text : c.reported) EXPECT_NE(out.err.find(text), std::string::npos) << out.err;
  EXPECT_EQ(out.err.find("APPLICATION BUILT"), std::string::npos) << out.err;
}

// Names become test name suffixes, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FatalStartup,
    ::testing::Values(
        FatalStart{"context_build_fails", false, L"startup context-fails",
                   {"context exploded", "the generated Tidewright application context failed during creation"}},
        FatalStart{"context_thread_cannot_start", false, L"startup no-thread",
                   {"unable to create thread with 8MiB stack: "}},
        FatalStart{"no_webview_backend", true, L"",
                   {"error while building Tidewright application: this build has no webview backend for Windows\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
