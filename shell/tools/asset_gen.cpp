// Builds the embedded asset table from the front end's build output.
//
//   tw_asset_gen <dist-dir> <output.cpp> [--report]
//
// Every file below <dist-dir> becomes one entry keyed "/" + its relative path,
// stored Brotli-compressed (quality 11); identical contents share one block.
// Writes a C++ source with the table, the three script hashes and a
// perfect-hash lookup over the keys.

#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "asset_hash.hpp"
#include "digest.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::string content;
  std::size_t block = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string compress(const std::string& content, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = content.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "tw_asset_gen: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

bool is_text(const std::string& key) {
  for (const char* ext : {".html", ".js", ".css", ".map", ".json", ".svg"})
    if (key.ends_with(ext)) return true;
  return false;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// The key forms the front-end build is expected to emit.
const std::vector<std::regex>& expected_forms() {
  static const std::string tag = "[A-Za-z0-9_-]{8}";
  static const std::vector<std::regex> forms = {
      std::regex("/assets/logo-mark-" + tag + "\\.png"),
      std::regex("/assets/core-" + tag + "\\.js\\.map"),
      std::regex("/assets/index-" + tag + "\\.js"),
      std::regex("/assets/index-" + tag + "\\.js\\.map"),
      std::regex("/assets/brand-tidewright-" + tag + "\\.gif"),
      std::regex("/assets/brand-tidewright-1x-" + tag + "\\.png"),
      std::regex("/assets/brand-tidewright-2x-" + tag + "\\.png"),
      std::regex("/favicon\\.png"),
      std::regex("/favicon\\.ico"),
      std::regex("/favicon-32\\.png"),
      std::regex("/logo-mark\\.png"),
      std::regex("/assets/index-" + tag + "\\.css"),
      std::regex("/index\\.html"),
      std::regex("/assets/window-" + tag + "\\.js\\.map"),
      std::regex("/favicon-16\\.png"),
      std::regex("/assets/core-" + tag + "\\.js"),
      std::regex("/assets/window-" + tag + "\\.js"),
      std::regex("/assets/fraunces-latin-opsz-normal-" + tag + "\\.woff2"),
      std::regex("/assets/fraunces-latin-opsz-italic-" + tag + "\\.woff2"),
      std::regex("/assets/playfair-display-latin-600-italic-" + tag + "\\.woff2"),
      std::regex("/assets/playfair-display-latin-700-italic-" + tag + "\\.woff2"),
  };
  return forms;
}

void warn_unexpected_set(const std::vector<File>& files) {
  std::vector<bool> seen(expected_forms().size(), false);
  for (const auto& f : files) {
    bool matched = false;
    for (std::size_t i = 0; i < expected_forms().size(); ++i)
      if (!seen[i] && std::regex_match(f.key, expected_forms()[i])) {
        seen[i] = matched = true;
        break;
      }
    if (!matched) std::cerr << "tw_asset_gen: warning: unexpected file " << f.key << "\n";
  }
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (!seen[i]) std::cerr << "tw_asset_gen: warning: expected file #" << i << " is missing\n";
}

std::string script_hash_of(const std::vector<File>& files, const std::string& chunk) {
  const std::regex form("/assets/" + chunk + "-[A-Za-z0-9_-]{8}\\.js");
  for (const auto& f : files)
    if (std::regex_match(f.key, form)) return tw::tools::script_hash(f.content);
  std::cerr << "tw_asset_gen: warning: no " << chunk << " script; its hash is empty\n";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const bool report = argc == 4 && std::string_view(argv[3]) == "--report";
  if (argc != 3 && !report) {
    std::cerr << "usage: tw_asset_gen <dist-dir> <output.cpp> [--report]\n";
    return 2;
  }
  const fs::path dist = argv[1];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "tw_asset_gen: " << dist.string()
              << "/index.html not found: build the front end first (npm run build)\n";
    return 1;
  }

  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(dist)) {
    if (!item.is_regular_file()) continue;
    std::string key(1, '/');
    key += fs::relative(item.path(), dist).generic_string();
    files.push_back({std::move(key), read_file(item.path())});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
  warn_unexpected_set(files);

  // One stored block per distinct content.
  std::map<std::string, std::size_t> block_of;
  std::vector<std::string> blocks;
  for (auto& f : files) {
    auto [it, fresh] = block_of.emplace(f.content, blocks.size());
    if (fresh) blocks.push_back(compress(f.content, is_text(f.key)));
    f.block = it->second;
  }

  // Perfect hash: the first seed under which every key has a slot of its own.
  std::size_t slots = 1;
  while (slots < files.size() * 2) slots *= 2;
  std::uint32_t seed = 0;
  std::vector<int> slot_table;
  for (;; ++seed) {
    slot_table.assign(slots, -1);
    bool ok = true;
    for (std::size_t i = 0; i < files.size() && ok; ++i) {
      auto s = tw::config::asset_key_hash(files[i].key, seed) & (slots - 1);
      if (slot_table[s] != -1) ok = false;
      else slot_table[s] = int(i);
    }
    if (ok) break;
  }

  std::ostringstream out;
  out << "// Generated by tw_asset_gen from the front end's build output. Do not edit.\n"
      << "#include \"asset_hash.hpp\"\n#include \"assets.hpp\"\n\nnamespace tw::config {\nnamespace {\n\n";
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    out << "constexpr char kBlock" << b << "[" << blocks[b].size() << "] = {";
    for (std::size_t i = 0; i < blocks[b].size(); ++i) {
      if (i % 24 == 0) out << "\n ";
      out << int(static_cast<signed char>(blocks[b][i])) << ",";
    }
    out << "\n};\n";
  }
  out << "\nconstexpr AssetEntry kEntries[" << files.size() << "] = {\n";
  for (const auto& f : files)
    out << "    {" << cpp_string(f.key) << ", {kBlock" << f.block << ", sizeof kBlock" << f.block
        << "}},\n";
  out << "};\n\nconstexpr std::uint32_t kSeed = " << seed << "u;\n"
      << "constexpr int kSlots[" << slots << "] = {";
  for (std::size_t i = 0; i < slots; ++i) out << (i ? ", " : "") << slot_table[i];
  out << "};\n\n"
      << "const AssetEntry* find(std::string_view key) {\n"
      << "  int index = kSlots[asset_key_hash(key, kSeed) & " << (slots - 1) << "u];\n"
      << "  if (index < 0 || kEntries[index].key != key) return nullptr;\n"
      << "  return &kEntries[index];\n}\n\n}  // namespace\n\n"
      << "const AssetTable& embedded_asset_table() {\n"
      << "  static const AssetTable table{kEntries,\n                                 {{"
      << cpp_string(script_hash_of(files, "index")) << ",\n                                   "
      << cpp_string(script_hash_of(files, "core")) << ",\n                                   "
      << cpp_string(script_hash_of(files, "window")) << "}},\n"
      << "                                 {},\n                                 &find};\n"
      << "  return table;\n}\n\n}  // namespace tw::config\n";

  // Write only on change so that an unchanged front end does not recompile.
  const std::string text = out.str();
  const fs::path target = argv[2];
  if (!fs::exists(target) || read_file(target) != text) {
    std::ofstream file(target, std::ios::binary);
    file << text;
    if (!file) {
      std::cerr << "tw_asset_gen: cannot write " << target.string() << "\n";
      return 1;
    }
  }
  if (report) {
    std::vector<bool> counted(blocks.size(), false);
    for (const auto& f : files) {
      std::cout << "  " << f.key << "  served " << f.content.size() << "  stored "
                << (counted[f.block] ? std::string("(shared)") : std::to_string(blocks[f.block].size()))
                << "\n";
      counted[f.block] = true;
    }
  }
  std::size_t stored = 0, served = 0;
  for (const auto& b : blocks) stored += b.size();
  for (const auto& f : files) served += f.content.size();
  std::cout << "tw_asset_gen: " << files.size() << " files, " << blocks.size() << " blocks, "
            << stored << " bytes stored for " << served << " served\n";
  return 0;
}
