/*
 * Turns a request path into the bytes and media type of an embedded file. lookup_asset cleans and
 * decodes the path, tries a fixed list of keys through find_entry, unpacks the first hit with
 * brotli_decode and takes its type from media_type_for. Nothing is kept between calls, and failure
 * comes back as an empty optional.
 */
#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "assets.hpp"

namespace tw::config {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; an escape that is not two hex digits stays as written.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, a "/". The output is not scanned again, so "%2541"
        // ends as "%41".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

// Extensions here must be lower case and include the dot, because media_type_for lowers the path's
// extension before comparing. A new row also needs the array size raised.
constexpr std::array<MediaType, 12> kMediaTypes = {{
    {".html", "text/html"},
    {".js", "text/javascript"},  // the module script must carry a script type
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".svg", "image/svg+xml"},
    {".map", "application/json"},
    {".json", "application/json"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
}};

}  // namespace

std::string_view media_type_for(std::string_view path) {
  // Looking only at the last segment keeps a dot in a directory name from counting: "/v1.2/readme"
  // has no extension.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(name.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& m : kMediaTypes)
      if (m.extension == ext) return m.type;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decode(std::string_view compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  std::array<std::uint8_t, 64 * 1024> buffer;
  BrotliDecoderResult result;
  // Each pass refills the buffer from its start, while available_in and next_in carry on where the
  // last pass stopped. Input that ends early gives a result other than success, which leaves the
  // loop and is refused below.
  do {
    std::size_t available_out = buffer.size();
    std::uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Trailing bytes after a complete stream also make the block invalid.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

const AssetEntry* find_entry(const AssetTable& table, std::string_view key) {
  if (table.find) return table.find(key);
  for (const auto& entry : table.entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view path) {
  // Cutting before decoding keeps an escaped "%3F" as part of the name instead of starting a
  // query.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  std::string_view bare = decoded;
  if (bare.starts_with('/')) bare.remove_prefix(1);
  if (bare.empty()) bare = "index.html";

  std::string key(1, '/');
  key.append(bare);
  // For "/about/?x=1" the keys tried are "/about", "/about.html", "/about/index.html" and
  // "/index.html"; the last one makes unknown paths open the entry page.
  const std::array<std::string, 4> candidates = {key, key + ".html", key + "/index.html",
                                                 "/index.html"};
  const AssetEntry* entry = nullptr;
  for (const auto& candidate : candidates)
    if ((entry = find_entry(table, candidate))) break;
  if (!entry) return std::nullopt;

  auto bytes = brotli_decode(entry->stored);
  if (!bytes) return std::nullopt;
  // The type follows the entry found, not the request: "/missing.png" answered by "/index.html" is
  // text/html.
  return Asset{std::move(*bytes), media_type_for(entry->key)};
}

}  // namespace tw::config
