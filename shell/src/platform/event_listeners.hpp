// The page's event subscriptions ("plugin:event|listen" and "unlisten")
// without the toolkit. They belong to one page load: the window drops them
// all when a new page load starts, so a reloaded page never receives events
// for callbacks of the page before it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace tw::platform {

class Responder;

class EventListeners {
 public:
  struct Delivery {
    std::uint32_t id;
    std::uint32_t handler;  // the page's callback id
  };

  // Runs "listen" or "unlisten" with the page's arguments and answers it:
  // the new listener id, null, or a refusal naming the bad argument.
  void run(std::string_view command, const Json& args, Responder& responder);

  // The listeners of `event`, in the order they were added.
  std::vector<Delivery> listening_to(std::string_view event) const;

  void clear() { listeners_.clear(); }
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    std::string event;
    std::uint32_t handler;
  };
  std::map<std::uint32_t, Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

// A JSON number that is a whole number from 0 to 2^32 - 1; nullopt for
// anything else (fractions, negatives, larger values, other types).
std::optional<std::uint32_t> whole_u32(const Json& value);

}  // namespace tw::platform
