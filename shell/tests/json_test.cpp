// JSON as the bridge reads and writes it: independent of the user's locale,
// and with the bridge's nesting limit.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "bridge.hpp"
#include "json.hpp"

namespace {

using tw::platform::dump_json;
using tw::platform::Json;
using tw::platform::parse_json;

// Switches LC_NUMERIC for the test's life, as GTK does to the whole shell at start.
class NumericLocale {
 public:
  // Passing a null name only asks for the current locale. The answer is copied before the second
  // call, which may overwrite the buffer it points to.
  explicit NumericLocale(const char* name) : previous_(std::setlocale(LC_NUMERIC, nullptr)) {
    // A locale that is not installed gives null and leaves the old one in force, so the test can
    // skip.
    active_ = std::setlocale(LC_NUMERIC, name) != nullptr;
  }
  // The locale belongs to the whole process, so later tests would inherit it without this, also
  // after a skip.
  ~NumericLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

TEST(Json, NumbersKeepTheirDecimalPointUnderALocaleWithADecimalComma) {
  NumericLocale german("de_DE.UTF-8");
  if (!german.active()) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed here (scripts/install-deps generates it)";
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  ASSERT_STREQ(buf, "1,5") << "the locale is active, so C's own formatting writes a comma";

  auto parsed = parse_json(R"({"ratio":1.5,"small":2.5e-3,"neg":-0.75})");
  ASSERT_TRUE(parsed.value.has_value()) << parsed.error;
  EXPECT_EQ(parsed.value->at("ratio").get<double>(), 1.5);
  EXPECT_EQ(parsed.value->at("small").get<double>(), 0.0025);
  // Keys come out sorted, not in the order they were read.
  EXPECT_EQ(dump_json(*parsed.value), R"({"neg":-0.75,"ratio":1.5,"small":0.0025})");

  // The bridge parses args and writes them out again as text, so both directions run here; a comma
  // would make 1,25 out of 1.25.
  auto message = tw::platform::parse_bridge_message(R"({"cmd":"x","args":{"scale":1.25}})");
  ASSERT_TRUE(message.message.has_value()) << message.error;
  EXPECT_EQ(message.message->args_json, R"({"scale":1.25})");
}

TEST(Json, NestingUpToTheLimitIsReadAndOneLevelMoreIsRefused) {
  // 65 brackets put the innermost array at depth 64, the last one allowed; 66 reach depth 65.
  auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(parse_json(nested(65)).value.has_value());  // depths 0..64
  auto deeper = parse_json(nested(66));
  EXPECT_FALSE(deeper.value.has_value());
  EXPECT_NE(deeper.error.find("too deep"), std::string::npos) << deeper.error;
}

TEST(Json, WritingTextThatIsNotUtf8ReplacesTheBadBytes) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape. The expected bytes are U+FFFD in UTF-8.
  EXPECT_EQ(dump_json(Json(std::string("a\xff" "b"))), "\"a\xef\xbf\xbd" "b\"");
}

}  // namespace
