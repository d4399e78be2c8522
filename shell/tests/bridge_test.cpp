/*
 * Checks the path of a page's message from raw text to its answer. Parsing comes first, then the
 * sender key, then access by origin, window and grant, and after that a built-in handler or the
 * shell's own dispatcher runs. The Routing fixture sends one message through all of this and
 * records which handlers ran, so a refusal can be shown to have had no effect. The other tests
 * cover the parser, origin rules, sender key and error text separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.hpp"
#include "bridge.hpp"
#include "commands.hpp"
#include "grants.hpp"
#include "json.hpp"
#include "managed_state.hpp"

namespace {

using namespace tw::platform;

// One bad input. The name becomes part of the test's name, so it may hold only letters, digits and
// underscores; reason is a piece of text that the error must contain.
struct BadMessage {
  const char* name;
  std::string text;
  const char* reason;
};

class MalformedBridgeMessages : public ::testing::TestWithParam<BadMessage> {};

TEST_P(MalformedBridgeMessages, AreRefusedWithAReason) {
  BridgeParse r = parse_bridge_message(GetParam().text);
  EXPECT_FALSE(r.message.has_value());
  EXPECT_NE(r.error.find(GetParam().reason), std::string::npos) << r.error;
}

// The deep case has balanced brackets, so depth is its one fault. The oversized case has a pad as
// long as the whole limit, and the JSON around it takes the message over.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedBridgeMessages,
    ::testing::Values(BadMessage{"not_json", "pairing_info", "malformed"},
                      BadMessage{"truncated", "{\"cmd\":\"pairing_info\"", "malformed"},
                      BadMessage{"trailing_text", "{\"cmd\":\"a\"} x", "malformed"},
                      BadMessage{"empty", "", "malformed"},
                      BadMessage{"array", "[\"pairing_info\"]", "not an object"},
                      BadMessage{"no_cmd", "{\"args\":{}}", "\"cmd\""},
                      BadMessage{"numeric_cmd", "{\"cmd\":42}", "\"cmd\""},
                      BadMessage{"empty_cmd", "{\"cmd\":\"\"}", "\"cmd\""},
                      BadMessage{"args_not_object", "{\"cmd\":\"x\",\"args\":[1]}", "args"},
                      BadMessage{"deep_nesting", "{\"cmd\":\"x\",\"args\":{\"a\":" + std::string(5000, '[') +
                                                     std::string(5000, ']') + "}}",
                                 "too deep"},
                      BadMessage{"oversized", "{\"cmd\":\"x\",\"args\":{\"pad\":\"" +
                                                  std::string(kMaxBridgeMessageBytes, 'a') + "\"}}",
                                 "too large"},
                      BadMessage{"bad_escape", "{\"cmd\":\"\\q\"}", "malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

// Arguments travel on as JSON text and are parsed again here. A message without "args" gets an
// empty object, so handlers need no separate case for it.
TEST(BridgeMessage, CarriesCmdAndArgsAsJson) {
  auto r = parse_bridge_message(R"({"cmd":"plugin:event|listen","args":{"event":"resize","handler":7}})");
  ASSERT_TRUE(r.message.has_value()) << r.error;
  EXPECT_EQ(r.message->cmd, "plugin:event|listen");
  auto args = parse_json(r.message->args_json);
  ASSERT_TRUE(args.value.has_value());
  EXPECT_EQ(args.value->at("event"), "resize");
  EXPECT_EQ(args.value->at("handler"), 7);

  auto bare = parse_bridge_message(R"({"cmd":"pairing_info"})");
  ASSERT_TRUE(bare.message.has_value());
  EXPECT_EQ(bare.message->args_json, "{}");
}

// The match is exact, including case. A longer host, a port or a user part before "@" each make
// the address remote, although all of them begin like the local one.
TEST(Origin, OnlyTheShellsOwnSchemeAndHostIsLocal) {
  EXPECT_EQ(classify_origin("twapp://localhost/index.html"), OriginClass::Local);
  EXPECT_EQ(classify_origin("twapp://localhost"), OriginClass::Local);
  EXPECT_EQ(classify_origin("twapp://localhost/?q#f"), OriginClass::Local);
  for (const char* remote : {"twapp://localhost.evil.com/", "twapp://localhost:8080/", "twapp://localhost@evil/",
                             "http://localhost/index.html", "https://twapp.localhost/", "TWAPP://LOCALHOST/",
                             "about:blank", ""}) {
    EXPECT_EQ(classify_origin(remote), OriginClass::Remote) << remote;
  }
}

// A local address without a path gives "/", while another host gives no path at all, so the two
// cannot be confused.
TEST(Origin, AssetPathDropsQueryAndFragment) {
  EXPECT_EQ(asset_path_of("twapp://localhost/assets/a.js?v=1#x"), std::optional<std::string>("/assets/a.js"));
  EXPECT_EQ(asset_path_of("twapp://localhost"), std::optional<std::string>("/"));
  EXPECT_EQ(asset_path_of("twapp://other/index.html"), std::nullopt);
}

// --- routing -----------------------------------------------------------------

constexpr const char* kKey = "5f1c0de";

// Builds the message by joining text without escaping, so cmd must not contain quotes or
// backslashes.
std::string post(const std::string& cmd) { return R"({"cmd":")" + cmd + R"(","key":")" + kKey + R"("})"; }

class Routing : public ::testing::Test {
 protected:
  tw::config::GrantTable grants = tw::config::build_grant_table();
  std::vector<std::string> checked;
  // Notes the key before asking the real grant table. An empty list afterwards proves that the
  // grants were not consulted.
  AccessCheck check = [this](std::string_view key, OriginClass origin, std::string_view label) {
    checked.emplace_back(key);
    return tw::config::check_command(grants, key, origin, label);
  };

  struct Outcome {
    bool ok = false;
    std::string payload;
    std::vector<std::string> builtins;
    std::vector<std::string> own;
  };

  // Sends one message with a new state registry and returns what happened. The callbacks write to
  // out by reference and the result is read at return, so the answer must arrive before
  // handle_bridge_message returns.
  Outcome send(const std::string& text, const std::string& uri = "twapp://localhost/index.html",
               const std::string& window = "main") {
    Outcome out;
    StateRegistry state;
    state.manage(tw::shell::PairingCode{"013579"});
    // Built-ins are replaced by a stub that answers null, so no window is needed. Own commands go
    // to the real dispatcher, whose false result lets the platform answer "not found".
    BridgeTargets targets{
        [&](const RouteBuiltIn& r, const std::string&, Responder& resp) {
          out.builtins.push_back(r.group + "|" + r.command);
          resp.resolve_json("null");
        },
        [&](CommandRequest& req) {
          out.own.push_back(req.cmd);
          return tw::shell::command_dispatcher(req);
        },
        &state};
    handle_bridge_message(text, uri, window, kKey, check, targets, Responder([&](bool ok, std::string payload) {
                            out.ok = ok;
                            out.payload = std::move(payload);
                          }));
    return out;
  }
};

TEST_F(Routing, GrantedBuiltInFromTheMainWindowsLocalPageRuns) {
  auto out = send(post("plugin:window|minimize"));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.builtins, std::vector<std::string>{"window|minimize"});
}

struct Refusal {
  const char* name;
  std::string cmd;
  std::string uri;
  std::string window;
};

class RoutingRefusals : public Routing, public ::testing::WithParamInterface<Refusal> {};

// Whatever the cause, the answer is the same text with the command's name. Both lists must be
// empty, since a handler that ran before the refusal would already have acted.
TEST_P(RoutingRefusals, AreAnsweredBeforeAnythingRuns) {
  const auto& p = GetParam();
  auto out = send(post(p.cmd), p.uri, p.window);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.payload, "Command " + p.cmd + " not allowed by ACL");
  EXPECT_TRUE(out.builtins.empty());
  EXPECT_TRUE(out.own.empty());
}

// The first four rows fail on the command, the fifth on the window label and the last two on the
// page's address. "window|minimize" is used again because it is allowed from the main window's
// local page.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingRefusals,
    ::testing::Values(
        Refusal{"ungranted_setter", "plugin:window|set_size", "twapp://localhost/index.html", "main"},
        Refusal{"ungranted_webview", "plugin:webview|create_webview", "twapp://localhost/", "main"},
        Refusal{"ungranted_exit", "plugin:app|exit", "twapp://localhost/", "main"},
        Refusal{"unknown_builtin", "plugin:window|no_such_thing", "twapp://localhost/", "main"},
        Refusal{"other_window", "plugin:window|minimize", "twapp://localhost/", "settings"},
        Refusal{"remote_page_builtin", "plugin:window|minimize", "http://127.0.0.1:47820/", "main"},
        Refusal{"remote_page_own_command", "pairing_info", "https://example.com/", "main"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shell's own commands are open to the local page without a grant, which the empty checked
// list shows. The payload keeps its quotes because it is JSON text.
TEST_F(Routing, PairingInfoFromTheLocalPageSkipsTheGrantsAndReachesTheDispatcher) {
  auto out = send(post("pairing_info"));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.payload, "\"013579\"");
  EXPECT_TRUE(checked.empty());
}

// Names are case-sensitive. The dispatcher is asked and declines, and the error then comes from
// the platform.
TEST_F(Routing, UnknownOwnCommandGetsTheNotFoundError) {
  auto out = send(post("Pairing_Info"));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.payload, "Command Pairing_Info not found");
  EXPECT_EQ(out.own, std::vector<std::string>{"Pairing_Info"});
}

// The key is missing, differs in the case of its last letter, or is empty. Both commands would
// succeed with the right key, so the key alone causes the refusal.
TEST_F(Routing, PostsWithoutTheSenderKeyAreRefusedBeforeAnythingRuns) {
  for (const std::string& text : {std::string(R"({"cmd":"pairing_info"})"),
                                  std::string(R"({"cmd":"pairing_info","key":"5f1c0dE"})"),
                                  std::string(R"({"cmd":"plugin:window|minimize","key":""})")}) {
    auto out = send(text);
    EXPECT_FALSE(out.ok) << text;
    EXPECT_EQ(out.payload, "IPC message from an unknown sender") << text;
    EXPECT_TRUE(out.builtins.empty());
    EXPECT_TRUE(out.own.empty());
  }
}

// Two calls must give different keys, and the script must hold its key as a quoted string so that
// the page's posts can carry it.
TEST(SenderKey, IsFreshAndEmbeddedInTheInjectedScript) {
  std::string a = make_sender_key(), b = make_sender_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_NE(bridge_script(a).find("\"" + a + "\""), std::string::npos);
}

// Text that cannot be parsed has no readable key, so the parse error is reported and not the
// unknown sender.
TEST_F(Routing, MalformedMessageIsAnsweredWithAnError) {
  auto out = send("{\"cmd\":");
  EXPECT_FALSE(out.ok);
  EXPECT_NE(out.payload.find("malformed"), std::string::npos);
  EXPECT_TRUE(out.builtins.empty());
  EXPECT_TRUE(out.own.empty());
}

TEST(BuiltInCommands, UnimplementedOnesSayWhich) {
  EXPECT_EQ(not_implemented_error("plugin:path|join"), "Command plugin:path|join is not implemented by this shell");
}

}  // namespace
