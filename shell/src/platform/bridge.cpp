/*
 * Takes a JSON text posted by the page from parsing to an answer. handle_bridge_message drives it:
 * the text is bounded and unpacked, its key is compared with the sender key, the page's address is
 * classed as local or remote, and the route chosen from these decides who runs the command. A
 * stage that refuses the post ends it there, so later stages see only input that passed. The key
 * given to bridge_script must be the one given to handle_bridge_message, because the injected
 * script stamps it on its posts.
 */
#include "bridge.hpp"

#include <fstream>
#include <random>

#include "app.hpp"
#include "json.hpp"

namespace tw::platform {

namespace {
// Compares without stopping at the first difference.
bool same_key(std::string_view a, std::string_view b) {
  // Only a length mismatch answers early. For equal lengths the OR gathers every differing bit, so
  // the time taken does not tell how many leading characters matched.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

std::string make_sender_key() {
  unsigned char bytes[16] = {};
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  // A failed open or a short read both leave the stream in a failed state, and then all 16 bytes
  // are drawn again from random_device.
  if (!urandom) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", so 16 bytes give a key of 32 characters that
    // needs no escaping in JSON or in the script.
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 15]);
  }
  return key;
}

BridgeParse parse_bridge_message(std::string_view text) {
  // The size is tested before parsing, so an oversized post costs no parse. A text of exactly
  // 1048576 bytes still passes.
  if (text.size() > kMaxBridgeMessageBytes) {
    return {std::nullopt, "IPC message too large: " + std::to_string(text.size()) + " bytes (limit " +
                              std::to_string(kMaxBridgeMessageBytes) + ")"};
  }
  auto parsed = parse_json(text);
  if (!parsed.value) return {std::nullopt, "malformed IPC message: " + parsed.error};
  const Json& msg = *parsed.value;
  if (!msg.is_object()) return {std::nullopt, "malformed IPC message: not an object"};
  const auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return {std::nullopt, "malformed IPC message: missing a string \"cmd\""};
  }
  BridgeMessage out{cmd->get<std::string>(), "{}", {}};
  // A missing or non-string key is no parse error: it stays empty, and handle_bridge_message then
  // refuses the post as coming from an unknown sender.
  if (const auto key = msg.find("key"); key != msg.end() && key->is_string()) out.key = key->get<std::string>();
  // Null counts as absent and keeps the "{}" set above, so handlers always receive the text of an
  // object; an array, string or number is refused.
  if (const auto args = msg.find("args"); args != msg.end() && !args->is_null()) {
    if (!args->is_object()) return {std::nullopt, "malformed IPC message: \"args\" must be an object"};
    out.args_json = dump_json(*args);
  }
  return {std::move(out), {}};
}

OriginClass classify_origin(std::string_view uri) {
  // The comparison is exact, case included. A shorter address yields a shorter prefix and is
  // remote, so past this line skipping the origin's length stays in range, which asset_path_of
  // relies on too.
  if (uri.substr(0, kOrigin.size()) != kOrigin) return OriginClass::Remote;
  std::string_view rest = uri.substr(kOrigin.size());
  // "twapp://localhost" must end the authority: "twapp://localhost.evil" or
  // "twapp://localhost:81" are other origins.
  if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return OriginClass::Local;
  return OriginClass::Remote;
}

std::optional<std::string> asset_path_of(std::string_view uri) {
  if (classify_origin(uri) != OriginClass::Local) return std::nullopt;
  std::string_view rest = uri.substr(kOrigin.size());
  auto cut = rest.find_first_of("?#");
  if (cut != std::string_view::npos) rest = rest.substr(0, cut);
  if (rest.empty()) return std::string("/");
  return std::string(rest);
}

Route route_command(std::string_view cmd, OriginClass origin, std::string_view window_label, const AccessCheck& check) {
  constexpr std::string_view kPrefix = "plugin:";
  const bool builtin = cmd.substr(0, kPrefix.size()) == kPrefix;
  // The access check is not consulted for own commands from a local page; every other combination
  // has to pass it first, before the command name is taken apart.
  if (!builtin && origin == OriginClass::Local) return RouteOwn{};
  if (auto refusal = check(cmd, origin, window_label)) return RouteRefused{*refusal};
  if (!builtin) return RouteOwn{};
  std::string_view rest = cmd.substr(kPrefix.size());
  // The first bar splits the name: "plugin:window|start_dragging" gives group "window" and command
  // "start_dragging", and a further bar would stay in the command.
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return RouteRefused{"Command " + std::string(cmd) + " not allowed by ACL"};
  return RouteBuiltIn{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

std::string not_implemented_error(std::string_view key) {
  return "Command " + std::string(key) + " is not implemented by this shell";
}

void handle_bridge_message(std::string_view text, std::string_view page_uri, std::string_view window_label,
                           std::string_view sender_key, const AccessCheck& check, const BridgeTargets& targets,
                           Responder responder) {
  BridgeParse parsed = parse_bridge_message(text);
  if (!parsed.message) {
    responder.reject(parsed.error);
    return;
  }
  // With an empty sender key every post is refused; without that test a post carrying no key would
  // match it. This stands before routing, so neither the access check nor a target runs for such a
  // post.
  if (sender_key.empty() || !same_key(parsed.message->key, sender_key)) {
    responder.reject("IPC message from an unknown sender");
    return;
  }
  Route route = route_command(parsed.message->cmd, classify_origin(page_uri), window_label, check);
  if (auto* refused = std::get_if<RouteRefused>(&route)) {
    responder.reject(refused->error);
    return;
  }
  if (auto* builtin = std::get_if<RouteBuiltIn>(&route)) {
    if (targets.builtin) targets.builtin(*builtin, parsed.message->args_json, responder);
    else responder.reject(not_implemented_error(parsed.message->cmd));
    return;
  }
  // The request holds a copy of the responder, and copies share one answered flag. A handler may
  // therefore keep its copy and answer after this function has returned.
  CommandRequest request{parsed.message->cmd, parsed.message->args_json, responder, targets.state};
  const bool handled = targets.own && targets.own(request);
  // An unset handler counts as declining. If a handler has answered and still returns false, this
  // rejection is dropped, because the first answer stands.
  if (!handled) responder.reject(command_not_found_error(parsed.message->cmd));
}

std::string command_not_found_error(std::string_view cmd) { return "Command " + std::string(cmd) + " not found"; }

// Dumping the text as JSON adds the quotes and escapes that resolve_json expects: hi becomes "hi"
// with its quotes.
void Responder::resolve_string(std::string_view text) { resolve_json(dump_json(Json(text))); }

// In the script, a function passed as args.handler cannot travel as JSON, so invoke registers it
// and sends its number instead; runCallback turns that number back into the function. The script
// leaves early when its object already exists or the message handler is absent.
std::string bridge_script(std::string_view sender_key) {
  // Posts are JSON texts so that the shell sees one string it can bound and
  // parse; failures reject with the shell's error text.
  static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__TIDEWRIGHT_IPC__) return;
  var senderKey = __TW_SENDER_KEY__;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tidewright;
  if (!handler) return;
  // Taken now, before any page script could replace them.
  var stringify = JSON.stringify;
  var post = handler.postMessage.bind(handler);
  var callbacks = new Map();
  var nextCallback = 1;

  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      var text;
      try {
        var payload = args === undefined ? {} : args;
        if (payload && typeof payload.handler === 'function') {
          payload = Object.assign({}, payload, { handler: transformCallback(payload.handler, false) });
        }
        text = stringify({ cmd: cmd, args: payload, key: senderKey });
      } catch (e) {
        reject(String(e && e.message || e));
        return;
      }
      post(text).then(resolve, function (e) {
        reject(e && e.message !== undefined ? e.message : String(e));
      });
    });
  }

  function runCallback(id, payload) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    try { entry.fn(payload); } catch (e) { console.error(e); }
  }

  Object.defineProperty(window, '__TIDEWRIGHT_IPC__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: function (id) { callbacks.delete(id); },
      runCallback: runCallback
    }),
    configurable: false,
    enumerable: false,
    writable: false
  });

  // Drag regions: a primary press on an element that itself carries the
  // attribute moves the window once the pointer moves with the button held
  // (so a plain click or a double press never hands the pointer to the window
  // manager); a double press toggles maximise.
  var INTERACTIVE = 'button, a, input, textarea, select, option, label, summary, [contenteditable=""], [contenteditable="true"], [role="button"], [role="link"]';
  var armed = false;
  var lastPress = { t: 0, x: 0, y: 0 };
  function isDragRegion(target) {
    if (!target || typeof target.getAttribute !== 'function') return false;
    var mark = target.getAttribute('data-tw-drag-region');
    if (mark === null || (mark !== '' && mark !== 'true')) return false;
    return !target.closest(INTERACTIVE);
  }
  document.addEventListener('mousedown', function (e) {
    armed = false;
    if (e.button !== 0 || !isDragRegion(e.target)) return;
    e.preventDefault();
    var now = Date.now();
    var repeat = e.detail === 2 ||
      (now - lastPress.t < 500 && Math.abs(e.screenX - lastPress.x) < 5 && Math.abs(e.screenY - lastPress.y) < 5);
    if (repeat) {
      lastPress = { t: 0, x: 0, y: 0 };
      invoke('plugin:window|internal_toggle_maximize').catch(function () {});
      return;
    }
    lastPress = { t: now, x: e.screenX, y: e.screenY };
    armed = true;
  }, true);
  document.addEventListener('mousemove', function (e) {
    if (!armed) return;
    armed = false;
    if ((e.buttons & 1) === 0) return;
    invoke('plugin:window|start_dragging').catch(function () {});
  }, true);
  document.addEventListener('mouseup', function () { armed = false; }, true);
})();
)JS";
  std::string script(kScript);
  const std::string_view placeholder = "__TW_SENDER_KEY__";
  // The dumped key brings its own quotes, so the placeholder stands bare in the script. Only its
  // first occurrence is replaced, and replace throws if it is not found, so the two spellings must
  // stay the same.
  script.replace(script.find(placeholder), placeholder.size(), dump_json(Json(sender_key)));
  return script;
}

}  // namespace tw::platform
