/*
 * Checks that a pairing code is a fixed function of a time and a process id, and always comes out
 * as six decimal digits. A table pins exact codes for chosen inputs, a loop checks form,
 * repeatability and spread over many inputs, and a last test checks the code made for the running
 * process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "pairing_code.hpp"

namespace {

using namespace std::chrono;
using tw::shell::pairing_code_from;

// The sum is in nanoseconds, so this compiles only where system_clock ticks that finely, as in
// libstdc++.
system_clock::time_point at(seconds whole, nanoseconds sub) { return system_clock::time_point(whole + sub); }

struct Case {
  const char* name;
  system_clock::time_point now;
  std::uint32_t pid;
  const char* code;
};

class PairingCodeTable : public ::testing::TestWithParam<Case> {};

TEST_P(PairingCodeTable, GivesTheExpectedSixDigits) {
  const Case& c = GetParam();
  EXPECT_EQ(pairing_code_from(c.now, c.pid), c.code);
}

// With no nanoseconds in the time, the code is the last six digits of the pid: 42 gives 000042.
// Times before 1970 must behave the same way, so 1'234'567 gives 234567.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PairingCodeTable,
    ::testing::Values(
        Case{"whole_second_keeps_pid_with_leading_zeros", at(seconds(1'700'000'000), nanoseconds(0)), 42, "000042"},
        Case{"one_nanosecond_is_the_multiplier", at(seconds(5), nanoseconds(1)), 0, "435761"},
        Case{"largest_inputs_do_not_overflow", at(seconds(1), nanoseconds(999'999'999)), 4'294'967'295u, "446768"},
        Case{"ordinary_reading", at(seconds(1'800'000'000), nanoseconds(123'456'789)), 31337, "834092"},
        Case{"product_ending_in_zeros_keeps_them", at(seconds(9), nanoseconds(500'000'000)), 1, "000001"},
        Case{"small_value_is_zero_padded", at(seconds(3), nanoseconds(140)), 777, "007301"},
        Case{"before_1970_counts_as_zero", at(seconds(-86'400), nanoseconds(-250'000'000)), 1'234'567, "234567"},
        Case{"just_before_1970_counts_as_zero", at(seconds(0), nanoseconds(-1)), 42, "000042"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PairingCode, IsAlwaysSixDigitsAndDependsOnlyOnItsInputs) {
  std::set<std::string> seen;
  for (std::uint32_t i = 0; i < 2000; ++i) {
    auto now = at(seconds(1'700'000'000 + i), nanoseconds((i * 7919u) % 1'000'000'000u));
    std::uint32_t pid = i * 104729u;
    std::string code = pairing_code_from(now, pid);
    ASSERT_EQ(code.size(), 6u) << code;
    ASSERT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
    // A second call with the same inputs catches any hidden state.
    EXPECT_EQ(code, pairing_code_from(now, pid));
    seen.insert(code);
  }
  // 2000 random picks from a million codes would repeat about twice, so this bound leaves ample
  // room.
  EXPECT_GT(seen.size(), 1900u);  // spread, not a constant
}

TEST(PairingCode, ThisLaunchCodeIsSixDigits) {
  std::string code = tw::shell::make_pairing_code();
  EXPECT_EQ(code.size(), 6u);
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
