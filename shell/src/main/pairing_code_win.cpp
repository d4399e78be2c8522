/*
 * Supplies the process id for make_pairing_code through the Win32 call.
 */
#include <windows.h>

#include "pairing_code.hpp"

namespace tw::shell {

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace tw::shell
