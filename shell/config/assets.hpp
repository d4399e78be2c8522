#pragma once
// The embedded asset table: the web front end's build output, stored
// Brotli-compressed in the executable and served to the page on request.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::config {

// One embedded file. `key` is its path below the front-end output directory
// with a leading "/"; `stored` is the file compressed in the Brotli format.
// Entries with identical contents point at the same stored block.
struct AssetEntry {
  std::string_view key;
  std::string_view stored;
};

// "'sha256-<base64>'" of the three scripts, in the order: index bundle,
// command-interface chunk, window chunk. Kept for a content-security policy;
// none is configured, so nothing reads it.
struct ScriptHashList {
  std::array<std::string_view, 3> hashes;
};

struct AssetTable {
  std::span<const AssetEntry> entries;
  ScriptHashList script_hashes;
  // Per-page inline script hashes: always empty (index.html has no inline script).
  std::map<std::string, std::vector<std::string>> inline_hashes;
  // Constant-time exact match over `entries`; null means a linear scan
  // (used by small hand-built tables in tests).
  const AssetEntry* (*find)(std::string_view key) = nullptr;
};

// The table generated from the front end's build output at build time.
const AssetTable& embedded_asset_table();

// Exact key match, no prefix or case-insensitive matching.
const AssetEntry* find_entry(const AssetTable& table, std::string_view key);

struct Asset {
  std::string bytes;             // uncompressed
  std::string_view media_type;   // e.g. "text/html", "text/javascript"
};

// Resolves a request path (the URI's path; any "?query" or "#fragment" is
// ignored) to an asset: one trailing "/" removed, percent-escapes decoded
// (invalid escapes kept literally), exact key match, then the fallbacks
// path + ".html", path + "/index.html" and "/index.html". Decompresses per
// call; a block that does not decompress counts as not found.
std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view path);

// Media type from the file name's extension ("application/octet-stream" when unknown).
std::string_view media_type_for(std::string_view path);

// Brotli decode of a whole stream; nullopt when it is not a valid, complete stream.
std::optional<std::string> brotli_decode(std::string_view compressed);

}  // namespace tw::config
