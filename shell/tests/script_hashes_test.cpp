// The asset table's script hashes against the generator's hash function, on
// the build machine where the generator runs.
#include <gtest/gtest.h>

#include <string>

#include "../tools/digest.hpp"
#include "assets.hpp"

namespace {

// The served script "/assets/<chunk>-<tag>.js".
std::string served_script(const std::string& chunk) {
  const std::string prefix = "/assets/" + chunk + "-";
  for (const auto& entry : tw::config::embedded_asset_table().entries) {
    const std::string_view key = entry.key;
    if (key.starts_with(prefix) && key.size() == prefix.size() + 8 + 3 && key.ends_with(".js")) {
      auto asset = tw::config::lookup_asset(tw::config::embedded_asset_table(), key);
      return asset ? asset->bytes : "<not served>";
    }
  }
  return "<no entry>";
}

TEST(EmbeddedAssets, ScriptHashesAreThoseOfTheServedScriptsInOrder) {
  const char* chunks[] = {"index", "core", "window"};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string_view hash = tw::config::embedded_asset_table().script_hashes.hashes[i];
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
    EXPECT_EQ(hash, tw::tools::script_hash(served_script(chunks[i]))) << chunks[i];
  }
}

}  // namespace
