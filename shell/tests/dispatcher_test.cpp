/*
 * Tests the shell's own command dispatcher with requests whose answers are caught in a Reply. The
 * dispatcher returns true when it has taken a command, even if the answer is an error, and false
 * when the name is not its own. The pairing code comes from a registry of values stored by type,
 * which the last test checks directly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "app.hpp"
#include "commands.hpp"
#include "managed_state.hpp"

namespace {

using tw::platform::CommandRequest;
using tw::platform::Responder;
using tw::platform::StateRegistry;

// The count tells no answer from a failed one, as ok is false in both cases, and would also reveal
// a second answer.
struct Reply {
  bool ok = false;
  std::string payload;
  int count = 0;
};

// The responder keeps a reference to reply and the request a pointer to state, so both must
// outlive the request.
CommandRequest request(const std::string& cmd, const StateRegistry* state, Reply& reply) {
  return CommandRequest{cmd, "{}", Responder([&reply](bool ok, std::string payload) {
                          reply.ok = ok;
                          reply.payload = std::move(payload);
                          ++reply.count;
                        }),
                        state};
}

// Runs twice on one registry to show that reading the code does not use it up.
TEST(Dispatcher, PairingInfoAnswersTheCodeAsAJsonStringEveryTime) {
  StateRegistry state;
  state.manage(tw::shell::PairingCode{"004213"});
  for (int i = 0; i < 2; ++i) {
    Reply reply;
    auto req = request("pairing_info", &state, reply);
    EXPECT_TRUE(tw::shell::command_dispatcher(req));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.payload, "\"004213\"");  // a string with its leading zeros, never a number
    EXPECT_EQ(reply.count, 1);
  }
}

class DispatcherOtherNames : public ::testing::TestWithParam<std::string> {};

// A false result must go with an untouched responder, because the platform still has to send the
// answer.
TEST_P(DispatcherOtherNames, AreLeftUnansweredForThePlatform) {
  StateRegistry state;
  state.manage(tw::shell::PairingCode{"123456"});
  Reply reply;
  auto req = request(GetParam(), &state, reply);
  EXPECT_FALSE(tw::shell::command_dispatcher(req));
  EXPECT_EQ(reply.count, 0);
  EXPECT_FALSE(req.responder.answered());
}

// Case, spaces and extra letters all matter: the name is compared as it stands, without trimming.
INSTANTIATE_TEST_SUITE_P(Names, DispatcherOtherNames,
                         ::testing::Values("Pairing_info", "PAIRING_INFO", "pairing_info ", " pairing_info",
                                           "pairing_infos", "", "plugin:pairing_info"));

// The command is still taken, so the result is true, but the reply is an error naming the missing
// state.
TEST(Dispatcher, PairingInfoWithoutRegisteredStateAnswersAnError) {
  StateRegistry empty;
  Reply reply;
  auto req = request("pairing_info", &empty, reply);
  EXPECT_TRUE(tw::shell::command_dispatcher(req));
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.payload.find("code"), std::string::npos);
  EXPECT_NE(reply.payload.find("not registered"), std::string::npos);
}

TEST(Dispatcher, CallOnceEntryForwardsUnchanged) {
  StateRegistry state;
  state.manage(tw::shell::PairingCode{"000001"});
  Reply reply;
  EXPECT_TRUE(tw::shell::command_dispatcher_once(request("pairing_info", &state, reply)));
  EXPECT_EQ(reply.payload, "\"000001\"");
  Reply other;
  // A trailing tab is enough to make the name unknown, and the false result passes through this
  // entry too.
  EXPECT_FALSE(tw::shell::command_dispatcher_once(request("pairing_info\t", &state, other)));
  EXPECT_EQ(other.count, 0);
}

TEST(ManagedState, RegistersOneValuePerTypeAndLooksItUpByType) {
  StateRegistry state;
  EXPECT_EQ(state.try_state<tw::shell::PairingCode>(), nullptr);
  EXPECT_TRUE(state.manage(tw::shell::KernelProcess{}));
  EXPECT_TRUE(state.manage(tw::shell::PairingCode{"111111"}));
  // A second value of the same type is refused and the first one stays, so the code cannot change
  // once registered.
  EXPECT_FALSE(state.manage(tw::shell::PairingCode{"222222"}));
  ASSERT_NE(state.try_state<tw::shell::PairingCode>(), nullptr);
  EXPECT_EQ(state.try_state<tw::shell::PairingCode>()->code, "111111");
  ASSERT_NE(state.try_state<tw::shell::KernelProcess>(), nullptr);
}

}  // namespace
