/*
 * Keeps recent termination times: two within 60 seconds reload, a third shows the error, and from
 * then on the answer is Stop.
 */
#include "web_process_restarts.hpp"

namespace tw::platform {

WebProcessRestarts::Action WebProcessRestarts::on_termination(Clock::time_point now) {
  if (gave_up_) return Action::Stop;
  recent_.push_back(now);
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  if (static_cast<int>(recent_.size()) < kLimit) return Action::Reload;
  gave_up_ = true;
  return Action::ShowError;
}

}  // namespace tw::platform
