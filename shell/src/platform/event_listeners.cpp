/*
 * Answers the page's listen and unlisten requests and finds the listeners an event goes to. run()
 * checks the arguments before it touches the map, so a refused request changes nothing. A good
 * listen stores the event name and callback id under a fresh listener id and replies with that id,
 * which the page hands back as eventId to unlisten. listening_to() reads the same map.
 */
#include "event_listeners.hpp"

#include <cmath>
#include <limits>

#include "app.hpp"
#include "bridge.hpp"

namespace tw::platform {

std::optional<std::uint32_t> whole_u32(const Json& value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // Unsigned comes first because the integer test also accepts unsigned values. 4294967296 enters
  // here, fails the bound and drops to the nullopt at the end.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= kMax) return static_cast<std::uint32_t>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= kMax) return static_cast<std::uint32_t>(n);
  } else if (value.is_number_float()) {
    // 3.0 is a whole number; 2.5, -1.0 and 1e10 are not ids.
    const double d = value.get<double>();
    if (d >= 0 && d <= kMax && std::trunc(d) == d) return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

void EventListeners::run(std::string_view command, const Json& args, Responder& responder) {
  const std::string key = "plugin:event|" + std::string(command);
  // Arguments that are no object look like missing ones, so both end in the same refusal.
  auto member = [&args](const char* name) -> const Json* {
    if (!args.is_object()) return nullptr;
    auto it = args.find(name);
    return it == args.end() ? nullptr : &*it;
  };
  if (command == "listen") {
    const Json* event = member("event");
    const Json* handler = member("handler");
    const auto handler_id = handler ? whole_u32(*handler) : std::nullopt;
    if (!event || !event->is_string() || !handler_id) {
      responder.reject("invalid args for " + key +
                       ": expected a string \"event\" and a \"handler\" that is a whole number from 0 to 4294967295");
      return;
    }
    // clear() does not reset this counter, so ids keep rising across page loads.
    const std::uint32_t id = next_id_++;
    listeners_.emplace(id, Listener{event->get<std::string>(), *handler_id});
    responder.resolve_json(dump_json(Json(id)));
  } else if (command == "unlisten") {
    const Json* id = member("eventId");
    const auto listener_id = id ? whole_u32(*id) : std::nullopt;
    if (!listener_id) {
      responder.reject("invalid args for " + key + ": expected an \"eventId\" that is a whole number from 0 to 4294967295");
      return;
    }
    listeners_.erase(*listener_id);  // an id that is no longer (or never was) listening is no error
    responder.resolve_json("null");
  } else {
    responder.reject(not_implemented_error(key));
  }
}

std::vector<EventListeners::Delivery> EventListeners::listening_to(std::string_view event) const {
  // Copies, in id order, so the map may change while the caller delivers.
  std::vector<Delivery> out;
  for (const auto& [id, listener] : listeners_) {
    if (listener.event == event) out.push_back({id, listener.handler});
  }
  return out;
}

}  // namespace tw::platform
