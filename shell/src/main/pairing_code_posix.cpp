/*
 * Supplies the process id that make_pairing_code mixes in, from getpid.
 */
#include <unistd.h>

#include "pairing_code.hpp"

namespace tw::shell {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace tw::shell
