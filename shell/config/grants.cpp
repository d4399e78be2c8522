/*
 * Decides whether a page may call a command, and builds the tables for that decision.
 * build_grant_table turns kGranted into allowed entries and attaches the catalogue that
 * build_permission_catalogue derives from the lists below. check_command then looks a key up in
 * the denied and allowed maps and matches the caller's origin and labels through grant_matches and
 * glob_match. Keys must be spelled the same on both sides, as "plugin:group|command" with
 * underscores, or the call is refused.
 */
#include "grants.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace tw::config {
namespace {

struct GroupCommands {
  std::string_view group;  // short name, as in command keys
  std::initializer_list<std::string_view> commands;
};

// The platform's built-in commands, by group (the catalogue's full list).
const std::initializer_list<GroupCommands> kCatalogue = {
    {"app",
     {"app_hide", "app_show", "bundle_type", "default_window_icon", "exit",
      "fetch_data_store_identifiers", "fetch_profile_identifiers", "identifier", "name",
      "platform_version", "register_listener", "remove_data_store", "remove_listener",
      "remove_profile", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
      "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory", "resolve_external_bin"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
      "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible", "show_menu"}},
    {"webview",
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
      "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
      "set_webview_background_color", "set_webview_focus", "set_webview_position",
      "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
      "webview_position", "webview_show", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "center", "close", "create", "current_monitor",
      "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
      "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
      "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize", "minimize",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
      "request_user_attention", "scale_factor", "scene_identifier", "set_always_on_bottom",
      "set_always_on_top", "set_background_color", "set_badge_count", "set_badge_label",
      "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
      "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
      "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor",
      "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size",
      "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
      "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "theme", "title", "toggle_maximize", "unmaximize",
      "unminimize"}},
};

// What the program grants to its local page in window "main": every group's
// default set, plus the window operations the self-drawn title bar needs.
const std::initializer_list<GroupCommands> kGranted = {
    {"app",
     {"bundle_type", "identifier", "name", "platform_version", "register_listener",
      "remove_listener", "supports_multiple_windows", "version"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory", "resolve_external_bin"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_templated", "set_icon_with_as_template", "set_menu", "set_native_icon",
      "set_show_menu_on_left_click", "set_show_menu_on_right_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible", "show_menu"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
      "start_dragging", "theme", "title", "toggle_maximize"}},
};

// Granted on top of the window group's default set.
constexpr std::array<std::string_view, 5> kTitleBarExtras = {
    "close", "maximize", "minimize", "start_dragging", "toggle_maximize"};

// Order of the default sets that make up the "core" group's own default.
constexpr std::array<std::string_view, 9> kCoreDefaultOrder = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"};

// Permission identifiers use dashes where commands use underscores, so "set_icon" leads to
// "allow-set-icon". Command keys keep the underscores, so this result must not go into
// command_key.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// The pointer leads into the static kGranted table and stays valid for the whole run. It is null
// when the group has no row there, which the caller treats as an empty default set.
const GroupCommands* granted_in(std::string_view group) {
  for (const auto& g : kGranted)
    if (g.group == group) return &g;
  return nullptr;
}

bool contains(std::initializer_list<std::string_view> list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Joins the parts without checking them: "window" and "minimize" give "plugin:window|minimize".
// check_command compares this text exactly, so the prefix and the bar are part of the contract
// with the page.
std::string command_key(std::string_view group, std::string_view command) {
  std::string key = "plugin:";
  key.append(group).append("|").append(command);
  return key;
}

// The "core" group has no commands of its own; its default set only names the defaults of the
// other groups, as in "core:path:default". Those groups come from kCatalogue, so a command listed
// only in kGranted would be granted by build_grant_table yet be absent here.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  PermissionGroup core;
  for (auto g : kCoreDefaultOrder) core.default_permissions.push_back("core:" + std::string(g) + ":default");
  catalogue.groups.emplace("core", std::move(core));

  for (const auto& g : kCatalogue) {
    PermissionGroup group;
    const GroupCommands* granted = granted_in(g.group);
    for (auto command : g.commands) {
      group.commands.emplace_back(command);
      group.permissions.push_back({"allow-" + dashed(command), std::string(command), true});
      group.permissions.push_back({"deny-" + dashed(command), std::string(command), false});
      bool in_default = granted && contains(granted->commands, command);
      // kGranted mixes the window group's default set with the title bar's extra commands, so the
      // extras are taken out again here: "minimize" is granted but is not a default, while
      // "is_minimized" is both. The group test is needed because names repeat across groups;
      // without it "close" would also vanish from the defaults of the resources group.
      if (g.group == "window" &&
          std::find(kTitleBarExtras.begin(), kTitleBarExtras.end(), command) != kTitleBarExtras.end())
        in_default = false;
      if (in_default) group.default_permissions.push_back("allow-" + dashed(command));
    }
    catalogue.groups.emplace("core:" + std::string(g.group), std::move(group));
  }
  return catalogue;
}

GrantTable build_grant_table() {
  GrantTable table;
  // The webview patterns are left empty, so only the window label can satisfy this grant. The
  // pattern has to agree with the label set in main_window_spec; if just one of them changes,
  // built-in commands from that window are refused.
  const CommandGrant grant{OriginClass::Local, {"main"}, {}};
  for (const auto& g : kGranted)
    for (auto command : g.commands) table.allowed[command_key(g.group, command)] = {grant};
  table.catalogue = build_permission_catalogue();
  return table;
}

// Matches in one loop, without recursion or allocation. star remembers the latest "*" in the
// pattern, and mark is the text position up to which that star has absorbed characters. On a
// mismatch the star takes one more character and the pattern after it is tried again; with no star
// to return to, the match fails.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      // For "ma*n" and "main", the star at 2 sets p = 3 and mark = 2. "i" is not "n", so mark and
      // t become 3, and "n" then matches the last character.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Leftover stars may match nothing, but other leftover pattern fails: "main" does not match
  // "mai". An empty text matches only an empty pattern or one made of stars.
  return p == pattern.size();
}

namespace {

// The origin must agree, and then either a window or a webview match is enough. Empty lists match
// nothing, so a grant needs at least one pattern to have an effect.
bool grant_matches(const CommandGrant& grant, OriginClass origin, std::string_view window,
                   std::string_view webview) {
  if (grant.context != origin) return false;
  for (const auto& w : grant.windows)
    if (glob_match(w, window)) return true;
  for (const auto& w : grant.webviews)
    if (glob_match(w, webview)) return true;
  return false;
}

}  // namespace

std::optional<std::string> check_command(const GrantTable& table, std::string_view key,
                                         OriginClass origin, std::string_view window_label,
                                         std::string_view webview_label) {
  const bool builtin = key.starts_with("plugin:");
  // The program has no manifest of its own commands: from its own pages they
  // go straight to the dispatcher.
  if (!builtin && origin == OriginClass::Local) return std::nullopt;

  // A remote page's call without the "plugin:" prefix also reaches the lookups below. It is
  // refused unless the table has an entry under that bare name, and build_grant_table adds none.
  auto refuse = [&] { return "Command " + std::string(key) + " not allowed by ACL"; };
  // Denials are looked up first, so they win over a grant for the same key. Only the origin is
  // compared here; the labels in a denied entry play no part.
  if (auto denied = table.denied.find(key); denied != table.denied.end())
    for (const auto& grant : denied->second)
      if (grant.context == origin) return refuse();
  auto allowed = table.allowed.find(key);
  if (allowed == table.allowed.end()) return refuse();
  for (const auto& grant : allowed->second)
    if (grant_matches(grant, origin, window_label, webview_label)) return std::nullopt;
  return refuse();
}

}  // namespace tw::config
