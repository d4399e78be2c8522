// JSON for the bridge: nlohmann-json values, read with a nesting limit and
// written compactly. Both are independent of the process's locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tw::platform {

using Json = nlohmann::json;

struct JsonParseResult {
  std::optional<Json> value;
  std::string error;  // set when value is empty
};

// Strict parse of a whole text (RFC 8259); containers nested deeper than
// `max_depth` are refused.
JsonParseResult parse_json(std::string_view text, std::size_t max_depth = 64);

// Compact JSON text. Text that is not valid UTF-8 is written with U+FFFD in
// place of the bad bytes rather than failing.
std::string dump_json(const Json& value);

}  // namespace tw::platform
