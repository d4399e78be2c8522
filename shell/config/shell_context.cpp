/*
 * Assembles the application context from constants, the given asset table, the built-in icon and
 * the grant table. build_shell_context drives the rest: main_window_spec describes the single
 * window, and parse_semver turns the version text into the value shared by the settings and the
 * package.
 */
#include "shell_context.hpp"

#include <charconv>

namespace tw::config {
namespace {

bool parse_number(std::string_view text, std::uint64_t& out) {
  // "0" passes but "01" does not. The number must also fill the whole text and fit in 64 bits, so
  // "1a" fails below.
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part is cut first because it may contain a dash: "1.0.0+a-b" has build "a-b" and no
  // pre-release. Both parts go before the dots are searched, so "1.0.0-rc.1" still has patch 0.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = text.substr(plus + 1);
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = text.substr(dash + 1);
    if (v.pre.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto dot1 = text.find('.');
  auto dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, dot1), v.major) ||
      !parse_number(text.substr(dot1 + 1, dot2 - dot1 - 1), v.minor) ||
      !parse_number(text.substr(dot2 + 1), v.patch))
    return std::nullopt;
  return v;
}

WindowSpec main_window_spec() {
  WindowSpec w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Tidewright";
  w.width = 1280;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  w.decorations = false;  // the page draws its own title bar
  return w;
}

ShellContext build_shell_context(const AssetTable& assets) {
  constexpr std::string_view kVersion = "1.0.0";
  // kVersion must stay a text that parse_semver accepts, since the result is dereferenced
  // directly.
  const SemVer version = *parse_semver(kVersion);

  ShellSettings s;
  s.product_name = "Tidewright";
  s.version_text = std::string(kVersion);
  s.version = version;
  s.identifier = "com.fernlockworks.tidewright";
  s.windows = {main_window_spec()};
  s.dev_url = "http://127.0.0.1:5173/";  // the Vite dev server (desktop/vite.config.ts)
  s.frontend_dist = "../dist";
  s.bundle_icons = {"icons/icon.ico", "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png"};

  ShellContext context;
  context.settings = std::move(s);
  // Copying the table copies its span, not the entries behind it, so the entry storage has to
  // outlive the context.
  context.assets = std::make_unique<const AssetTable>(assets);
  context.default_window_icon = load_default_window_icon();
  context.package = PackageDescriptor{"Tidewright", version, "fernlockworks",
                                      "Desktop window and interface for the Tidewright agent kernel",
                                      "tidewright-desktop"};
  context.access = build_grant_table();
  return context;
}

}  // namespace tw::config
