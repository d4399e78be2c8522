#pragma once
// Key hash of the generated asset table's perfect-hash lookup. The generator
// picks a seed under which the table's keys land in distinct slots.

#include <cstdint>
#include <string_view>

namespace tw::config {

constexpr std::uint32_t asset_key_hash(std::string_view key, std::uint32_t seed) {
  std::uint32_t h = 2166136261u ^ seed;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

}  // namespace tw::config
