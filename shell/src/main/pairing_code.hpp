#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tw::shell {

// Any fixed odd 32-bit constant; the same on every launch.
inline constexpr std::uint32_t kPairingMultiplier = 0x9E3779B1u;

// Six zero-padded decimal digits from the clock's sub-second part and the
// process id. A clock before 1970 counts as a sub-second part of 0.
std::string pairing_code_from(std::chrono::system_clock::time_point now, std::uint32_t pid);

// The code of this launch: the wall clock now and this process's id.
std::string make_pairing_code();

// This process's id (defined in each system's pairing_code file).
std::uint32_t current_process_id();

}  // namespace tw::shell
