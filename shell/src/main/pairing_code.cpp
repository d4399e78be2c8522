/*
 * Mixes the wall clock's sub-second part with the process id and cuts the result to six decimal
 * digits.
 */
#include "pairing_code.hpp"

#include <cstdio>

namespace tw::shell {

std::string pairing_code_from(std::chrono::system_clock::time_point now, std::uint32_t pid) {
  using namespace std::chrono;
  const auto since_epoch = now.time_since_epoch();
  std::uint32_t subsec_nanos = 0;
  if (since_epoch.count() >= 0) {
    const auto whole = duration_cast<seconds>(since_epoch);
    subsec_nanos = static_cast<std::uint32_t>(duration_cast<nanoseconds>(since_epoch - whole).count());
  }
  // Widened to 64 bits first, so the product cannot overflow; 0 nanoseconds and pid 4242 mix to
  // 4242, giving "004242".
  const std::uint64_t mixed = (static_cast<std::uint64_t>(subsec_nanos) * kPairingMultiplier) ^ std::uint64_t{pid};
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(mixed % 1'000'000u));
  return buf;
}

std::string make_pairing_code() { return pairing_code_from(std::chrono::system_clock::now(), current_process_id()); }

}  // namespace tw::shell
