/*
 * Turns a suggested download name into a single file name, then looks for a free path for it. Both
 * steps split off the extension the same way, so shortening and numbering change only the stem.
 */
#include "download_names.hpp"

namespace tw::platform {

namespace {

constexpr std::size_t kMaxNameBytes = 240;  // below NAME_MAX, leaving room for " (n)"
constexpr std::size_t kMaxExtensionBytes = 16;
constexpr int kMaxNumber = 9999;

// "report.final.json" -> {"report.final", ".json"}; a leading dot starts no extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // The length includes the dot, so ".json" counts 5; a longer tail than the limit is treated as
  // part of the stem.
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// Cuts to at most `bytes` without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[end] is the first byte dropped. While it is a continuation byte the cut moves back, so a
  // two-byte character at 239 and 240 is dropped whole.
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    name.push_back(c == '/' || c == '\\' || u < 0x20 || u == 0x7F ? '_' : c);
  }
  const auto first = name.find_first_not_of(" .");
  if (first == std::string::npos) return "download";
  name = name.substr(first, name.find_last_not_of(" .") - first + 1);
  if (name.size() > kMaxNameBytes) {
    auto [stem, ext] = split_extension(name);
    // The extension is at most 16 bytes, so the subtraction cannot wrap.
    name = cut_utf8(stem, kMaxNameBytes - ext.size()) + ext;
  }
  return name;
}

std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& dir, const std::string& name,
                                                        const std::function<bool(const std::filesystem::path&)>& taken) {
  if (!taken(dir / name)) return dir / name;
  const auto [stem, ext] = split_extension(name);
  for (int n = 1; n <= kMaxNumber; ++n) {
    auto candidate = dir / (stem + " (" + std::to_string(n) + ")" + ext);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace tw::platform
