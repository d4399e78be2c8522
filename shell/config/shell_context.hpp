#pragma once
// The application context: everything the shell is built with that never
// changes while it runs. Built once by build_shell_context, read-only after.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets.hpp"
#include "grants.hpp"

namespace tw::config {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row-major, straight alpha
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  std::string build;
};
std::optional<SemVer> parse_semver(std::string_view text);

// The definition of a window. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string page;          // an asset of the table, e.g. "index.html"
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;  // none: the system places the window
  bool create = true;
  bool decorations = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool visible = true, focus = true, focusable = true, shadow = true;
  bool drag_drop_enabled = true;
  bool browser_accelerator_keys = true, general_autofill = true, link_previews = true;
  bool center = false, fullscreen = false, maximized = false, transparent = false;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool incognito = false, zoom_hotkeys = false, browser_extensions = false;
  bool use_https_scheme = false, javascript_disabled = false;
  std::optional<std::string> theme;  // none: follows the system
};

// The one window of the program, "main".
WindowSpec main_window_spec();

struct ShellSettings {
  // identity
  std::string product_name;
  std::string version_text;
  SemVer version;
  std::string identifier;
  // application
  std::vector<WindowSpec> windows;
  bool global_script_api = false;      // the page imports its own interface chunks
  bool macos_private_api = false;
  std::optional<std::string> toolkit_app_id;
  bool tray_icon = false;
  // security
  std::optional<std::string> content_security_policy;  // none
  bool bridge_isolation = false;
  bool freeze_prototype = false;
  std::vector<std::string> asset_scheme_scope;         // empty: disk scheme off
  std::map<std::string, std::string> extra_headers;    // none
  // build
  std::string dev_url;
  std::string frontend_dist;
  // bundle
  std::vector<std::string> bundle_icons;
  // plug-ins
  std::map<std::string, std::string> plugins;          // empty
};

struct PackageDescriptor {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // build package name
};

struct ShellContext {
  ShellSettings settings;
  std::unique_ptr<const AssetTable> assets;
  std::optional<RgbaImage> default_window_icon;
  PackageDescriptor package;
  GrantTable access;  // grants with their permission catalogue
};

// The icon built into the executable, or nullopt if it cannot be read
// (defined in each system's window_icon file).
std::optional<RgbaImage> load_default_window_icon();

// Assembles the context from constants and the given table (copied into the
// context). Runs once, on the context thread.
ShellContext build_shell_context(const AssetTable& assets);

}  // namespace tw::config
