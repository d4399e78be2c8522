/*
 * Sends listen and unlisten commands to a listener registry and checks both the replies and the
 * listeners left behind. A registry is local to its test, so ids start afresh there, and some
 * cases rely on the first id being 1. The id arrives as JSON text in the reply to listen and is
 * what unlisten takes back. What remains is read through the registry's own queries, not through
 * the replies.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.hpp"
#include "event_listeners.hpp"

namespace {

using tw::platform::EventListeners;
using tw::platform::Json;
using tw::platform::Responder;

struct Reply {
  bool ok = false;
  std::string payload;
};

// The responder writes into a local by reference, so the command has to answer before this
// returns. Without an answer the reply stays not ok with an empty payload.
Reply run(EventListeners& listeners, const std::string& command, const Json& args) {
  Reply reply;
  Responder responder([&reply](bool ok, std::string payload) { reply = {ok, std::move(payload)}; });
  listeners.run(command, args, responder);
  return reply;
}

// Keeps the order the registry reports, so comparing with {7, 9} also checks the order of
// registration.
std::vector<std::uint32_t> handlers(const EventListeners& listeners, const char* event) {
  std::vector<std::uint32_t> out;
  for (const auto& d : listeners.listening_to(event)) out.push_back(d.handler);
  return out;
}

TEST(EventListeners, ListenGivesIdsThatUnlistenEnds) {
  EventListeners listeners;
  auto first = run(listeners, "listen", {{"event", "resize"}, {"handler", 7}});
  auto second = run(listeners, "listen", {{"event", "resize"}, {"handler", 9}});
  run(listeners, "listen", {{"event", "other"}, {"handler", 11}});
  ASSERT_TRUE(first.ok && second.ok);
  EXPECT_NE(first.payload, second.payload);
  EXPECT_EQ(handlers(listeners, "resize"), (std::vector<std::uint32_t>{7, 9}));

  // The payload is JSON text; parsing it gives the number that eventId expects.
  auto gone = run(listeners, "unlisten", {{"event", "resize"}, {"eventId", Json::parse(first.payload)}});
  EXPECT_TRUE(gone.ok);
  EXPECT_EQ(gone.payload, "null");
  EXPECT_EQ(handlers(listeners, "resize"), (std::vector<std::uint32_t>{9}));
  EXPECT_TRUE(run(listeners, "unlisten", {{"eventId", 4000}}).ok);  // never listening: nothing to do
}

TEST(EventListeners, ANewPageLoadDropsEveryListener) {
  EventListeners listeners;
  run(listeners, "listen", {{"event", "resize"}, {"handler", 1}});
  listeners.clear();
  run(listeners, "listen", {{"event", "resize"}, {"handler", 1}});
  EXPECT_EQ(handlers(listeners, "resize"), (std::vector<std::uint32_t>{1}));  // once, not twice
}

// The first half of the pair only names the case; the second is sent as eventId.
class UnlistenIds : public ::testing::TestWithParam<std::pair<const char*, Json>> {};

TEST_P(UnlistenIds, ThatAreNotWholeNumbersInRangeAreRefusedAndRemoveNothing) {
  EventListeners listeners;
  run(listeners, "listen", {{"event", "resize"}, {"handler", 1}});  // id 1
  auto reply = run(listeners, "unlisten", {{"event", "resize"}, {"eventId", GetParam().second}});
  EXPECT_FALSE(reply.ok);
  EXPECT_NE(reply.payload.find("\"eventId\""), std::string::npos) << reply.payload;
  // The listener's id is 1, so a lax conversion would remove it: 1.5 cut to 1, true or "1" read as
  // 1, or 4294967297, which is 2^32 + 1, wrapped to 1 in 32 bits.
  EXPECT_EQ(listeners.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlistenIds,
                         ::testing::Values(std::pair{"fraction", Json(1.5)}, std::pair{"negative", Json(-1)},
                                           std::pair{"past_32_bits", Json(4294967297ULL)},
                                           std::pair{"huge_float", Json(1e300)}, std::pair{"text", Json("1")},
                                           std::pair{"boolean", Json(true)}, std::pair{"missing", Json()}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST(EventListeners, WholeFloatsCountAsIdsAndBadHandlersAreRefused) {
  EventListeners listeners;
  EXPECT_TRUE(run(listeners, "listen", {{"event", "resize"}, {"handler", 2.0}}).ok);
  EXPECT_FALSE(run(listeners, "listen", {{"event", "resize"}, {"handler", 2.5}}).ok);
  EXPECT_FALSE(run(listeners, "listen", {{"event", 3}, {"handler", 2}}).ok);
  // 1.0 is the id of the first listen. The two refused ones must have added nothing, or the size
  // below would not be 0.
  EXPECT_TRUE(run(listeners, "unlisten", {{"eventId", 1.0}}).ok);
  EXPECT_EQ(listeners.size(), 0u);
}

}  // namespace
