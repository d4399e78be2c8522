/*
 * Checks the asset table built into the program, then the lookup that turns a request path into
 * decoded bytes and a media type. The first group reads the real table and compares entries with
 * each other: shared blocks, source maps, and the files named by the page and the stylesheet. The
 * lookup tests cover escapes, fallbacks and media types, partly on the real table and partly on a
 * small fixture with damaged blocks. Both groups find tagged file names by pattern, so a changed
 * tag needs no edit here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "assets.hpp"

using tw::config::AssetEntry;
using tw::config::AssetTable;
using tw::config::embedded_asset_table;
using tw::config::lookup_asset;

namespace {

const AssetTable& table() { return embedded_asset_table(); }

// Returns the first key that the pattern matches from end to end, or an empty string. Because the
// whole key must match, the pattern for "index-....js" does not pick up "index-....js.map".
std::string key_matching(const std::string& pattern) {
  const std::regex re(pattern);
  for (const auto& e : table().entries)
    if (std::regex_match(std::string(e.key), re)) return std::string(e.key);
  return {};
}

// Runs the full lookup, fallbacks included, so an unknown path normally yields the entry page's
// bytes. The marker text appears when lookup returns nothing at all.
std::string served(std::string_view path) {
  auto asset = lookup_asset(table(), path);
  return asset ? asset->bytes : std::string("<not found>");
}

std::string index_html() { return served("/index.html"); }

// Regex fragment for the eight-character part of a file name that these tests leave open. It is
// joined into larger patterns, so literal dots around it have to be escaped there.
const std::string kTag = "[A-Za-z0-9_-]{8}";

}  // namespace

// Checks the key set in both directions: each form must have an entry, and no entry may be left
// without a form. Adding or dropping a shipped file means changing this list and the count below.
TEST(EmbeddedAssets, HoldExactlyTheTwentyOneKeyForms) {
  const std::vector<std::string> forms = {
      "/assets/logo-mark-" + kTag + "\\.png",     "/assets/core-" + kTag + "\\.js\\.map",
      "/assets/index-" + kTag + "\\.js",           "/assets/index-" + kTag + "\\.js\\.map",
      "/assets/brand-tidewright-" + kTag + "\\.gif", "/favicon\\.png",
      "/assets/brand-tidewright-1x-" + kTag + "\\.png",
      "/assets/brand-tidewright-2x-" + kTag + "\\.png",
      "/favicon\\.ico",                            "/favicon-32\\.png",
      "/logo-mark\\.png",                          "/assets/index-" + kTag + "\\.css",
      "/index\\.html",                             "/assets/window-" + kTag + "\\.js\\.map",
      "/favicon-16\\.png",                         "/assets/core-" + kTag + "\\.js",
      "/assets/window-" + kTag + "\\.js",
      "/assets/fraunces-latin-opsz-normal-" + kTag + "\\.woff2",
      "/assets/fraunces-latin-opsz-italic-" + kTag + "\\.woff2",
      "/assets/playfair-display-latin-600-italic-" + kTag + "\\.woff2",
      "/assets/playfair-display-latin-700-italic-" + kTag + "\\.woff2"};
  // Starts with all keys and loses one for each form found, so whatever remains at the end is an
  // entry nobody listed.
  std::set<std::string> unmatched;
  for (const auto& e : table().entries) unmatched.insert(std::string(e.key));
  for (const auto& form : forms) {
    const std::string key = key_matching(form);
    EXPECT_FALSE(key.empty()) << "no entry of the form " << form;
    // Removes just the one key that was found. If two entries shared a form, say two index scripts
    // with different tags, the second would stay in the set and be reported.
    unmatched.erase(key);
  }
  // The message is built only on failure, but the inner test still keeps begin() of an empty set
  // from being dereferenced.
  EXPECT_TRUE(unmatched.empty()) << "unexpected entry " << (unmatched.empty() ? "" : *unmatched.begin());
  EXPECT_EQ(table().entries.size(), 21u);
  EXPECT_TRUE(table().inline_hashes.empty());
}

// Compares addresses, not contents: the lookup must return the very element being visited. Two
// entries with the same key would fail here, since one search cannot return both.
TEST(EmbeddedAssets, EveryKeyIsFoundByExactMatchAndDecompresses) {
  for (const auto& e : table().entries) {
    EXPECT_EQ(tw::config::find_entry(table(), e.key), &e) << e.key;
    EXPECT_TRUE(tw::config::brotli_decode(e.stored).has_value()) << e.key;
  }
  // find_entry is exact and has no fallback. "/INDEX.HTML" gives null here, while lookup_asset
  // answers the same path with the entry page.
  EXPECT_EQ(tw::config::find_entry(table(), "/INDEX.HTML"), nullptr);
  EXPECT_EQ(tw::config::find_entry(table(), "/index.htm"), nullptr);
  EXPECT_EQ(tw::config::find_entry(table(), ""), nullptr);
}

// Equal files must point at the same stored bytes, and different files must not.
TEST(EmbeddedAssets, IdenticalContentsShareOneStoredBlock) {
  const auto& entries = table().entries;
  std::vector<std::string> contents;
  for (const auto& e : entries) contents.push_back(served(e.key));
  // Walks all ordered pairs, 441 for 21 entries. Comparing the two booleans catches both errors:
  // equal contents stored twice, and one block shared by entries whose contents differ.
  for (std::size_t a = 0; a < entries.size(); ++a)
    for (std::size_t b = 0; b < entries.size(); ++b) {
      const bool same_content = contents[a] == contents[b];
      const bool same_block = entries[a].stored.data() == entries[b].stored.data();
      EXPECT_EQ(same_content, same_block) << entries[a].key << " / " << entries[b].key;
    }
  const std::string logo = key_matching("/assets/logo-mark-" + kTag + "\\.png");
  // An empty key would make find_entry return null, and the next statement dereferences its
  // result, so the test has to stop here.
  ASSERT_FALSE(logo.empty());
  EXPECT_EQ(tw::config::find_entry(table(), "/favicon.png")->stored.data(),
            tw::config::find_entry(table(), logo)->stored.data());
  EXPECT_EQ(served("/favicon.png"), served("/logo-mark.png"));
  EXPECT_EQ(served("/favicon.png"), served(logo));
}

// For each script, the map named in its last part must be the one that belongs to its own tagged
// name, and that map must be in the table too.
TEST(EmbeddedAssets, ScriptsNameTheirSourceMaps) {
  for (const char* chunk : {"index", "core", "window"}) {
    const std::string key = key_matching(std::string("/assets/") + chunk + "-" + kTag + "\\.js");
    ASSERT_FALSE(key.empty()) << chunk;
    // Takes the file name after the last slash: "/assets/core-abcdefgh.js" becomes
    // "core-abcdefgh.js.map". The script refers to its map by this bare name, while the table
    // needs the "/assets/" prefix put back.
    const std::string map_name = key.substr(key.rfind('/') + 1) + ".map";
    EXPECT_NE(served(key).find("//# sourceMappingURL=" + map_name), std::string::npos) << key;
    EXPECT_TRUE(tw::config::find_entry(table(), "/assets/" + map_name)) << map_name;
  }
  const std::string window = served(key_matching("/assets/window-" + kTag + "\\.js"));
  const std::string core = key_matching("/assets/core-" + kTag + "\\.js");
  // Searches for the file name without its directory, so the check holds whether the import is
  // written relative or absolute. A window chunk built against another core tag would fail.
  EXPECT_NE(window.find(core.substr(core.rfind('/') + 1)), std::string::npos) << "window chunk imports core";
}

// The tags in the page must agree with the keys in the table, otherwise the page would load but
// its script or stylesheet would not be found under that name.
TEST(EmbeddedAssets, EntryPageLinksTheBundleAndHasNoPolicyOrInlineScript) {
  const std::string html = index_html();
  EXPECT_NE(html.find("<html lang=\"zh-CN\">"), std::string::npos);
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(html.find("<title>Tidewright</title>"), std::string::npos);
  const std::string bundle = key_matching("/assets/index-" + kTag + "\\.js");
  const std::string css = key_matching("/assets/index-" + kTag + "\\.css");
  EXPECT_NE(html.find("src=\"" + bundle + "\""), std::string::npos);
  EXPECT_NE(html.find("href=\"" + css + "\""), std::string::npos);
  EXPECT_EQ(html.find("Content-Security-Policy"), std::string::npos);
  // Matches a script tag without attributes, the plain form of inline script. The bundle's own tag
  // carries a src attribute and so does not match.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  // Nothing the page needs at start lives off the machine.
  EXPECT_EQ(html.find("://"), std::string::npos);
}

// Follows the stylesheet's references into the table. This matters because a missing file would be
// answered with the entry page rather than with an error.
TEST(EmbeddedAssets, EveryFileTheStylesheetNamesIsInTheTable) {
  const std::string css = served(key_matching("/assets/index-" + kTag + "\\.css"));
  // Accepts url(x), url('x') and url("x"), with spaces inside the brackets. Group 1 stops at a
  // quote or closing bracket, so url("/assets/a.woff2") yields /assets/a.woff2.
  const std::regex url_re(R"re(url\(\s*['"]?([^'")]+)['"]?\s*\))re");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(css.begin(), css.end(), url_re); it != std::sregex_iterator(); ++it) {
    const std::string url = (*it)[1];
    // Embedded data and references to a fragment need no file, so they have no key to look for.
    if (url.starts_with("data:") || url.starts_with("#")) continue;
    named.insert(url);
    EXPECT_TRUE(url.starts_with("/assets/")) << url;
    EXPECT_TRUE(tw::config::find_entry(table(), url)) << url << " is not shipped";
  }
  for (const char* face : {"fraunces-latin-opsz-normal-", "fraunces-latin-opsz-italic-",
                           "playfair-display-latin-600-italic-", "playfair-display-latin-700-italic-"}) {
    const std::string key = key_matching("/assets/" + std::string(face) + kTag + "\\.woff2");
    // Also fails when the font has no entry: key is then empty, and the pattern above never
    // captures an empty URL.
    EXPECT_TRUE(named.contains(key)) << face;
    auto asset = lookup_asset(table(), key);
    ASSERT_TRUE(asset) << face;
    EXPECT_EQ(asset->media_type, "font/woff2");
    // A WOFF2 file begins with these four bytes. They show that the font itself came back and not
    // the fallback page.
    EXPECT_EQ(asset->bytes.substr(0, 4), "wOF2") << face;
  }
}

// The last extension decides: "window-....js.map" is JSON, not a script. If one of the patterns
// found no key, the empty path would return the entry page, and text/html would then fail the
// comparison.
TEST(AssetLookup, MediaTypesFollowTheExtension) {
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"/index.html", "text/html"},
      {key_matching("/assets/index-" + kTag + "\\.js"), "text/javascript"},
      {key_matching("/assets/window-" + kTag + "\\.js\\.map"), "application/json"},
      {key_matching("/assets/index-" + kTag + "\\.css"), "text/css"},
      {key_matching("/assets/brand-tidewright-" + kTag + "\\.gif"), "image/gif"},
      {key_matching("/assets/brand-tidewright-1x-" + kTag + "\\.png"), "image/png"},
      {"/favicon.png", "image/png"},
      {"/favicon.ico", "image/x-icon"},
  };
  for (const auto& [path, type] : cases) {
    auto asset = lookup_asset(table(), path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->media_type, type) << path;
  }
}

// The home page's display-size copies of the brand animation must stay
// animated: a plain PNG would show a still (and empty) first frame.
TEST(EmbeddedAssets, BrandCopiesAreAnimatedPngsOfTheHundredFrames) {
  for (const char* scale : {"1x", "2x"}) {
    auto asset = lookup_asset(table(), key_matching(std::string("/assets/brand-tidewright-") + scale + "-" + kTag + "\\.png"));
    ASSERT_TRUE(asset) << scale;
    const std::string_view bytes = asset->bytes;
    // The last read below takes bytes 45 to 48, so at least 49 are needed; the test asks for one
    // more.
    ASSERT_GT(bytes.size(), 49u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG") << scale;
    // IHDR (8 + 13 + 4 bytes) comes first, then acTL: frame count, plays (0 = for ever).
    EXPECT_EQ(bytes.substr(37, 4), "acTL") << scale;
    // Reads four bytes as a big-endian number, the order PNG uses: 00 00 00 64 in hex gives 100.
    // The cast to uint8_t comes first because a plain char may be signed, and a byte of 0x80 or
    // more would otherwise spread its sign into the upper bits.
    auto be32 = [&](std::size_t at) {
      return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
             (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    // The signature and IHDR chunk fill bytes 0 to 32. The acTL length follows at 33 and its type
    // at 37, which puts the frame count at 41 and the play count at 45.
    EXPECT_EQ(be32(41), 100u) << scale;
    EXPECT_EQ(be32(45), 0u) << scale;
  }
}

// Paths without an entry get the page and its media type, so the page's own routes such as
// "/sessions" can be loaded directly. Names differing in case fall back too, and "/favicon.png//"
// does so because one slash remains after the trailing one is dropped.
TEST(AssetLookup, FallsBackToTheEntryPage) {
  const std::string html = index_html();
  // Without this, a missing page would leave the marker text in html, and the comparisons below
  // would be against that.
  ASSERT_NE(html, "<not found>");
  for (const char* path : {"/", "", "//", "/sessions", "/settings/models/", "/INDEX.HTML", "/Index.html",
                           "/assets/fonts/OpenMono-Regular.ttf", "/assets/fonts/OpenMono-Bold.ttf",
                           "/assets/", "/favicon.png//"}) {
    auto asset = lookup_asset(table(), path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(asset->bytes, html) << path;
    EXPECT_EQ(asset->media_type, "text/html") << path;
  }
}

// Escapes are decoded before the key is searched, and a broken escape leads to the fallback page
// rather than to a failure.
TEST(AssetLookup, DecodesEscapesAndToleratesInvalidOnes) {
  const std::string favicon = served("/favicon.png");
  const std::string core = key_matching("/assets/core-" + kTag + "\\.js");
  const std::string html = index_html();
  struct Case {
    std::string path;
    std::string expected;
  };
  // "/assets/" is eight characters long, so core.substr(8) leaves the bare file name. In "%66" the
  // escape is the letter f. The "%00" row shows that a zero byte does not cut the path short,
  // which would have found the favicon.
  const std::vector<Case> cases = {
      {"/favicon%2Epng", favicon},
      {"/%66avicon.png", favicon},
      {"/favicon.png/", favicon},           // one trailing slash is dropped
      {"/favicon.png?v=2", favicon},        // the query is no part of the key
      {"/assets%2F" + core.substr(8), served(core)},  // an encoded "/" is a plain "/"
      {"/favicon.png%", html},              // invalid escapes stay literal: no such key
      {"/favicon.png%2", html},
      {"/%zzfavicon.png", html},
      {"/favicon.png%00", html},
      {"/%", html},
  };
  for (const auto& c : cases) EXPECT_EQ(served(c.path), c.expected) << c.path;
}

// Dot segments are not resolved, whether plain or escaped. If they were, "/assets/../favicon.png"
// and "/./favicon.png" would return the icon; instead they match no key and get the entry page.
TEST(AssetLookup, TraversalNeverLeavesTheTable) {
  const std::string html = index_html();
  for (const char* path : {"/../index.html", "/assets/../favicon.png", "/..%2F..%2Fetc%2Fpasswd",
                           "/%2e%2e/%2e%2e/etc/passwd", "/assets/..", "/./favicon.png",
                           "/../../../../../../etc/passwd"})
    EXPECT_EQ(served(path), html) << path;
}

// Compression can make a small file that is already packed grow. The decoder therefore must not
// take the stored size as a lower bound for the decoded size.
TEST(AssetLookup, ServesTheSmallFaviconWhoseStoredFormIsLarger) {
  const AssetEntry* entry = tw::config::find_entry(table(), "/favicon-32.png");
  ASSERT_TRUE(entry);
  auto asset = lookup_asset(table(), "/favicon-32.png");
  ASSERT_TRUE(asset);
  EXPECT_GT(entry->stored.size(), asset->bytes.size());
  // Width and height occupy bytes 16 to 23, so the file has to reach past them before they are
  // compared.
  ASSERT_GT(asset->bytes.size(), 24u);
  EXPECT_EQ(asset->bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // IHDR width and height: 32 x 32.
  EXPECT_EQ(asset->bytes.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));
}

namespace {

// "<!doctype html><title>fixture</title>" and "export const ok = 1;", Brotli-compressed.
const char kHtml[] =
    "\x1b\x24\x00\xf8\x1d\xa9\x51\x9f\x3b\xe2\xf2\xc5\x2c\x2d\x79\xe4\xf0\xb2\x8c\xae\x2e\x0b\xe1\x45"
    "\x98\x14\x00\x03\x15\x2e\xb7\xef\x00";
const char kScript[] = "\x8b\x09\x80\x65\x78\x70\x6f\x72\x74\x20\x63\x6f\x6e\x73\x74\x20\x6f\x6b\x20\x3d\x20\x31\x3b\x03";
// The same stream as kScript with two extra bytes after its end, used to show that leftover input
// makes a block invalid.
const char kScriptWithTrailer[] =
    "\x8b\x09\x80\x65\x78\x70\x6f\x72\x74\x20\x63\x6f\x6e\x73\x74\x20\x6f\x6b\x20\x3d\x20\x31\x3b\x03XY";

// "sizeof - 1" leaves out the literal's closing zero; "sizeof - 4" also cuts the last three bytes
// of the stream. "/about.html" holds the script text on purpose, so that a test can tell it from
// the entry page.
const AssetEntry kFixture[] = {
    {"/index.html", {kHtml, sizeof kHtml - 1}},
    {"/ok.js", {kScript, sizeof kScript - 1}},
    {"/truncated.js", {kScript, sizeof kScript - 4}},
    {"/trailer.js", {kScriptWithTrailer, sizeof kScriptWithTrailer - 1}},
    {"/garbage.css", {"not brotli at all", 17}},
    {"/empty.png", {"", 0}},
    {"/docs/index.html", {kHtml, sizeof kHtml - 1}},
    {"/about.html", {kScript, sizeof kScript - 1}},
};

// The table merely refers to kFixture, which has static storage, so returning it by value leaves
// the entries valid.
AssetTable fixture() {
  AssetTable t;
  t.entries = kFixture;
  return t;
}

}  // namespace

// A key that exists but cannot be decoded gives no asset. The fixture does have an entry page, so
// these results also show that a bad block does not fall back to it.
TEST(AssetLookup, UndecodableBlocksCountAsNotFound) {
  const auto t = fixture();
  // Stops the test before the next lines dereference the result.
  ASSERT_TRUE(lookup_asset(t, "/ok.js"));
  EXPECT_EQ(lookup_asset(t, "/ok.js")->bytes, "export const ok = 1;");
  EXPECT_EQ(lookup_asset(t, "/ok.js")->media_type, "text/javascript");
  for (const char* path : {"/truncated.js", "/trailer.js", "/garbage.css", "/empty.png"})
    EXPECT_FALSE(lookup_asset(t, path)) << path;
}

// For a path without its own entry, ".html" is tried first, then "/index.html" below it, and the
// root page last. "/about" takes the first step, "/docs" the second and "/nowhere" the third.
TEST(AssetLookup, FallbackOrderIsHtmlThenDirectoryIndexThenEntryPage) {
  const auto t = fixture();
  EXPECT_EQ(lookup_asset(t, "/about")->bytes, "export const ok = 1;");  // "/about" + ".html"
  EXPECT_EQ(lookup_asset(t, "/docs")->bytes, "<!doctype html><title>fixture</title>");
  EXPECT_EQ(lookup_asset(t, "/docs")->media_type, "text/html");
  EXPECT_EQ(lookup_asset(t, "/nowhere")->bytes, "<!doctype html><title>fixture</title>");

  AssetTable no_entry_page;
  // A view of one element starting at the second, so "/ok.js" is the whole table. With no page to
  // fall back to, even "/" finds nothing.
  no_entry_page.entries = std::span<const AssetEntry>(kFixture + 1, 1);
  EXPECT_FALSE(lookup_asset(no_entry_page, "/nowhere"));
  EXPECT_FALSE(lookup_asset(no_entry_page, "/"));
}
