// The shell's own page command, pairing_info, and its dispatcher.
#pragma once

#include <string>

#include "app.hpp"
#include "managed_state.hpp"

namespace tw::shell {

// The pairing code as the page receives it (the dispatcher sends it as a JSON string).
std::string pairing_info(const PairingCode& code);

// True when the request was one of the shell's commands (and has been answered);
// false for any other name, left for the platform's not-found answer.
bool command_dispatcher(platform::CommandRequest& request);

// The same dispatcher, taking the request by value.
bool command_dispatcher_once(platform::CommandRequest request);

}  // namespace tw::shell
