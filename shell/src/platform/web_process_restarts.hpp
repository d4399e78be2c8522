// What the window does when its web process ends: load the page again, unless
// it keeps ending, when a page that cannot live would only be reloaded in a
// loop; then it shows a short local error page once and stops.
#pragma once

#include <chrono>
#include <deque>

namespace tw::platform {

class WebProcessRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Action { Reload, ShowError, Stop };

  static constexpr int kLimit = 3;
  static constexpr std::chrono::seconds kWindow{60};

  Action on_termination(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
  bool gave_up_ = false;
};

}  // namespace tw::platform
