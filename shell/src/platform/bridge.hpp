// The page's command bridge without the toolkit: message parsing, origin
// classification and routing against the grants.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "grants.hpp"

namespace tw::platform {

using tw::config::OriginClass;

inline constexpr std::string_view kScheme = "twapp";
inline constexpr std::string_view kOrigin = "twapp://localhost";
inline constexpr std::string_view kEntryUrl = "twapp://localhost/index.html";
inline constexpr std::string_view kMainWindowLabel = "main";
// Far above anything the page sends; a guard against runaway posts.
inline constexpr std::size_t kMaxBridgeMessageBytes = 1024 * 1024;

struct BridgeMessage {
  std::string cmd;
  std::string args_json;  // "{}" when the message has no args
  std::string key;        // the sender key the injected script stamps on each post
};

struct BridgeParse {
  std::optional<BridgeMessage> message;
  std::string error;  // set when message is empty
};

// A bridge post is a JSON text: an object with a string "cmd", optional "args"
// and the sender "key".
BridgeParse parse_bridge_message(std::string_view text);

// Local only for the shell's own origin; anything else (other schemes, hosts,
// ports, userinfo, or no address) is remote.
OriginClass classify_origin(std::string_view uri);

// Path of a twapp://localhost address, without query or fragment; nullopt for
// any other scheme or host.
std::optional<std::string> asset_path_of(std::string_view uri);

struct RouteRefused {
  std::string error;
};
struct RouteBuiltIn {
  std::string group;
  std::string command;
};
struct RouteOwn {};
using Route = std::variant<RouteRefused, RouteBuiltIn, RouteOwn>;

// nullopt when allowed, else the refusal text.
using AccessCheck =
    std::function<std::optional<std::string>(std::string_view key, OriginClass origin, std::string_view window_label)>;

// Built-in commands ("plugin:group|command") and own commands from a remote page
// must pass the access check; own commands from a local page go straight to the
// shell's dispatcher.
Route route_command(std::string_view cmd, OriginClass origin, std::string_view window_label, const AccessCheck& check);

std::string not_implemented_error(std::string_view key);

class Responder;
struct CommandRequest;
class StateRegistry;

struct BridgeTargets {
  std::function<void(const RouteBuiltIn&, const std::string& args_json, Responder&)> builtin;
  std::function<bool(CommandRequest&)> own;  // the shell's command handler
  const StateRegistry* state = nullptr;
};

// One post from the page, end to end: parse, check the sender key, classify
// the page's origin from its current address, check the grants, then run the
// built-in command or hand the request to the shell's handler. Every path
// answers through `responder`.
void handle_bridge_message(std::string_view text, std::string_view page_uri, std::string_view window_label,
                           std::string_view sender_key, const AccessCheck& check, const BridgeTargets& targets,
                           Responder responder);

// A fresh random key for this launch. Only the script injected into the top
// frame knows it, so posts from subframes (which see the message handler but
// not the script) are refused even though they share the page's address.
std::string make_sender_key();

// The script injected at document start into the main window's top frame.
std::string bridge_script(std::string_view sender_key);

}  // namespace tw::platform
