/*
 * Parses JSON with a callback that watches nesting depth, and turns depth and syntax failures into
 * an error text instead of an exception.
 */
#include "json.hpp"

namespace tw::platform {

JsonParseResult parse_json(std::string_view text, std::size_t max_depth) {
  bool too_deep = false;
  const Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) > max_depth) {
      too_deep = true;
    }
    return !too_deep;
  };
  try {
    Json value = Json::parse(text, limit);
    // Returning false from the callback discards a value but does not stop the parser, so this
    // flag must be checked afterwards.
    if (too_deep) return {std::nullopt, "nesting too deep (limit " + std::to_string(max_depth) + ")"};
    return {std::move(value), {}};
  } catch (const Json::parse_error& e) {
    return {std::nullopt, e.what()};
  }
}

std::string dump_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace tw::platform
