/*
 * Answers the page's request for the pairing code from the application's managed state, and leaves
 * requests with other names unanswered.
 */
#include "commands.hpp"

namespace tw::shell {

std::string pairing_info(const PairingCode& code) { return code.code; }

bool command_dispatcher(platform::CommandRequest& request) {
  if (request.cmd != "pairing_info") return false;
  // Missing state is rejected yet returns true, since the request has then been answered.
  const PairingCode* code = request.state ? request.state->try_state<PairingCode>() : nullptr;
  if (!code) {
    request.responder.reject("state for parameter `code` of command `pairing_info` is not registered");
    return true;
  }
  request.responder.resolve_string(pairing_info(*code));
  return true;
}

bool command_dispatcher_once(platform::CommandRequest request) { return command_dispatcher(request); }

}  // namespace tw::shell
