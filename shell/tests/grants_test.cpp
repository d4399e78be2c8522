/*
 * Pins down which built-in commands exist, which of them a page may call, and how a call is
 * decided. The catalogue of groups is turned into keys such as "plugin:window|close", and these
 * are compared with the grant table and with a refusal list written out by hand. The two lists are
 * kept apart on purpose of the check: a command that moves from one side to the other fails a test
 * until both agree. A check answers nullopt for a pass and the full error text for a refusal. The
 * last test covers the pattern matcher by itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "grants.hpp"

using tw::config::build_grant_table;
using tw::config::check_command;
using tw::config::command_key;
using tw::config::OriginClass;

namespace {

// Refused to every page, written as the complement of the grants.
const std::set<std::string> kRefused = {
    // app
    "plugin:app|app_hide", "plugin:app|app_show", "plugin:app|default_window_icon",
    "plugin:app|exit", "plugin:app|fetch_data_store_identifiers",
    "plugin:app|fetch_profile_identifiers", "plugin:app|remove_data_store",
    "plugin:app|remove_profile", "plugin:app|set_app_theme", "plugin:app|set_dock_visibility",
    // webview
    "plugin:webview|clear_all_browsing_data", "plugin:webview|create_webview",
    "plugin:webview|create_webview_window", "plugin:webview|print", "plugin:webview|reparent",
    "plugin:webview|set_webview_auto_resize", "plugin:webview|set_webview_background_color",
    "plugin:webview|set_webview_focus", "plugin:webview|set_webview_position",
    "plugin:webview|set_webview_size", "plugin:webview|set_webview_zoom",
    "plugin:webview|webview_close", "plugin:webview|webview_hide", "plugin:webview|webview_show",
    // window
    "plugin:window|center", "plugin:window|create", "plugin:window|destroy", "plugin:window|hide",
    "plugin:window|request_user_attention", "plugin:window|set_always_on_bottom",
    "plugin:window|set_always_on_top", "plugin:window|set_background_color",
    "plugin:window|set_badge_count", "plugin:window|set_badge_label", "plugin:window|set_closable",
    "plugin:window|set_content_protected", "plugin:window|set_cursor_grab",
    "plugin:window|set_cursor_icon", "plugin:window|set_cursor_position",
    "plugin:window|set_cursor_visible", "plugin:window|set_decorations", "plugin:window|set_effects",
    "plugin:window|set_enabled", "plugin:window|set_focus", "plugin:window|set_focusable",
    "plugin:window|set_fullscreen", "plugin:window|set_fullscreen_on_monitor",
    "plugin:window|set_icon", "plugin:window|set_ignore_cursor_events", "plugin:window|set_max_size",
    "plugin:window|set_maximizable", "plugin:window|set_min_size", "plugin:window|set_minimizable",
    "plugin:window|set_overlay_icon", "plugin:window|set_position", "plugin:window|set_progress_bar",
    "plugin:window|set_resizable", "plugin:window|set_shadow", "plugin:window|set_simple_fullscreen",
    "plugin:window|set_size", "plugin:window|set_size_constraints", "plugin:window|set_skip_taskbar",
    "plugin:window|set_theme", "plugin:window|set_title", "plugin:window|set_title_bar_style",
    "plugin:window|set_visible_on_all_workspaces", "plugin:window|show",
    "plugin:window|start_resize_dragging", "plugin:window|unmaximize", "plugin:window|unminimize",
};

// Cutting five characters drops "core:", so "core:app" gives "app". The bare "core" group is
// shorter than that, but it has no commands, so its name never reaches substr, which would throw.
std::vector<std::string> all_command_keys() {
  std::vector<std::string> keys;
  for (const auto& [group, g] : tw::config::build_permission_catalogue().groups)
    for (const auto& command : g.commands) keys.push_back(command_key(group.substr(5), command));
  return keys;
}

// Builds the refusal text that check_command must return to the letter. Some tests below spell the
// text out instead, so a slip here cannot hide behind itself.
std::string acl_error(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

}  // namespace

TEST(PermissionCatalogue, HasTenGroupsAndTheirCommandCounts) {
  const auto catalogue = tw::config::build_permission_catalogue();
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"core", 0},          {"core:app", 18},  {"core:event", 4},     {"core:image", 5},
      {"core:menu", 22},    {"core:path", 9},  {"core:resources", 1}, {"core:tray", 16},
      {"core:webview", 18}, {"core:window", 79}};
  // Equal sizes together with the lookup of each expected name below leave no room for an extra
  // group.
  ASSERT_EQ(catalogue.groups.size(), expected.size());
  std::size_t total = 0;
  for (const auto& [name, count] : expected) {
    ASSERT_TRUE(catalogue.groups.contains(name)) << name;
    EXPECT_EQ(catalogue.groups.at(name).commands.size(), count) << name;
    total += count;
  }
  // 18 + 4 + 5 + 22 + 9 + 1 + 16 + 18 + 79 = 172. The key list must have the same length, so no
  // group is lost when the keys are built.
  EXPECT_EQ(total, 172u);
  EXPECT_EQ(all_command_keys().size(), 172u);
}

TEST(PermissionCatalogue, EveryCommandHasAllowAndDenyNamedWithDashes) {
  for (const auto& [name, group] : tw::config::build_permission_catalogue().groups) {
    // Two permissions for each command, and both are looked for below, so a stray third one would
    // show in this count.
    ASSERT_EQ(group.permissions.size(), group.commands.size() * 2) << name;
    for (const auto& command : group.commands) {
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      // Compares identifier, command and direction together: set_size needs "allow-set-size" that
      // allows and "deny-set-size" that denies, both still naming the command with its underscore.
      auto has = [&](const std::string& id, bool allow) {
        return std::any_of(group.permissions.begin(), group.permissions.end(), [&](const auto& p) {
          return p.identifier == id && p.command == command && p.allow == allow;
        });
      };
      EXPECT_TRUE(has("allow-" + dashed, true)) << name << " " << command;
      EXPECT_TRUE(has("deny-" + dashed, false)) << name << " " << command;
    }
  }
  const auto& window = tw::config::build_permission_catalogue().groups.at("core:window");
  EXPECT_TRUE(std::any_of(window.permissions.begin(), window.permissions.end(),
                          [](const auto& p) { return p.identifier == "allow-set-size"; }));
}

TEST(PermissionCatalogue, DefaultSetsAreTheGrantsExceptTheTitleBarWindowOperations) {
  const auto catalogue = tw::config::build_permission_catalogue();
  const auto table = build_grant_table();
  // The order of the sets counts here, as two vectors are compared.
  EXPECT_EQ(catalogue.groups.at("core").default_permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Granted to the main window, yet not part of the window group's default set. Adding one of
  // these to the defaults, or dropping its grant, changes the totals below.
  const std::set<std::string> title_bar = {"allow-close", "allow-maximize", "allow-minimize",
                                           "allow-start-dragging", "allow-toggle-maximize"};
  std::size_t defaults = 0;
  for (const auto& [name, group] : catalogue.groups) {
    // The defaults of "core" are names of other sets, not allow identifiers, so the comparison
    // below does not fit them.
    if (name == "core") continue;
    for (const auto& command : group.commands) {
      std::string id = "allow-" + command;
      std::replace(id.begin(), id.end(), '_', '-');
      const bool granted = table.allowed.contains(command_key(name.substr(5), command));
      const bool in_default = std::find(group.default_permissions.begin(), group.default_permissions.end(),
                                        id) != group.default_permissions.end();
      const bool extra = name == "core:window" && title_bar.contains(id);
      // Works in both directions: a default without a grant fails, and so does a grant outside the
      // defaults that is not one of the five title bar operations.
      EXPECT_EQ(in_default, granted && !extra) << name << " " << command;
      defaults += in_default;
    }
  }
  // 102 granted keys less the five title bar operations.
  EXPECT_EQ(defaults, 97u);
}

// A second grant for a key, or a wider one, would fail here even if the checks below still gave
// the same answers.
TEST(GrantTable, HoldsOneLocalMainWindowGrantForEach102Keys) {
  const auto table = build_grant_table();
  EXPECT_EQ(table.allowed.size(), 102u);
  EXPECT_TRUE(table.denied.empty());
  for (const auto& [key, grants] : table.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].context, OriginClass::Local);
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(grants[0].webviews.empty());
  }
}

// The catalogue has 172 commands and kRefused names 70 of them, which leaves the 102 that must
// pass. A new command in neither place fails, because it is expected to pass and has no grant.
TEST(CheckCommand, EveryCatalogueCommandIsAllowedExactlyWhenGranted) {
  const auto table = build_grant_table();
  std::size_t allowed = 0;
  for (const auto& key : all_command_keys()) {
    const auto result = check_command(table, key, OriginClass::Local, "main");
    if (kRefused.contains(key)) {
      EXPECT_EQ(result, acl_error(key));
    } else {
      EXPECT_EQ(result, std::nullopt) << key;
      ++allowed;
    }
  }
  // Guards against a loop that passes because the catalogue came back short or empty.
  EXPECT_EQ(allowed, 102u);
}

TEST(CheckCommand, GrantedKeysAreRefusedToOtherWindowsAndRemotePages) {
  const auto table = build_grant_table();
  for (const auto& [key, grants] : table.allowed) {
    // Near misses of "main": another name, another case, a longer name and no name. A label has to
    // match as a whole and with its case.
    for (std::string_view label : {"settings", "Main", "main2", ""})
      EXPECT_EQ(check_command(table, key, OriginClass::Local, label), acl_error(key)) << label;
    // The right window label does not help a page of remote origin.
    EXPECT_EQ(check_command(table, key, OriginClass::Remote, "main"), acl_error(key));
  }
}

TEST(CheckCommand, TitleBarOperationsAndNamedRefusals) {
  const auto table = build_grant_table();
  // Calls for the title bar and for events that must keep working. They are spelled out, so a
  // renamed key fails here even if the catalogue and the table changed together.
  for (const char* key : {"plugin:window|minimize", "plugin:window|toggle_maximize", "plugin:window|close",
                          "plugin:window|is_maximized", "plugin:window|start_dragging",
                          "plugin:window|internal_toggle_maximize", "plugin:event|listen",
                          "plugin:event|unlisten"})
    EXPECT_EQ(check_command(table, key, OriginClass::Local, "main"), std::nullopt) << key;
  EXPECT_EQ(check_command(table, "plugin:window|set_size", OriginClass::Local, "main"),
            "Command plugin:window|set_size not allowed by ACL");
  EXPECT_EQ(check_command(table, "plugin:webview|create_webview", OriginClass::Local, "main"),
            "Command plugin:webview|create_webview not allowed by ACL");
  EXPECT_EQ(check_command(table, "plugin:app|exit", OriginClass::Local, "main"),
            "Command plugin:app|exit not allowed by ACL");
  // Unknown built-ins and near-misses of real keys.
  for (const char* key : {"plugin:window|MINIMIZE", "plugin:window|minimize ", "plugin:nope|x", "plugin:"})
    EXPECT_EQ(check_command(table, key, OriginClass::Local, "main"), acl_error(key)) << key;
}

// A key without the "plugin:" prefix is not looked up as a grant: the table has no entry for this
// one, yet it passes from any local window. The origin alone decides.
TEST(CheckCommand, OwnCommandsPassFromLocalPagesAndAreRefusedToRemoteOnes) {
  const auto table = build_grant_table();
  EXPECT_EQ(check_command(table, "pairing_info", OriginClass::Local, "main"), std::nullopt);
  // Not checked from a local page at all: the dispatcher answers unknown names.
  EXPECT_EQ(check_command(table, "pairing_info", OriginClass::Local, "other"), std::nullopt);
  EXPECT_EQ(check_command(table, "pairing_info", OriginClass::Remote, "main"),
            "Command pairing_info not allowed by ACL");
}

TEST(CheckCommand, DeniedEntriesWinOverGrants) {
  auto table = build_grant_table();
  // The fields are origin, window patterns and webview patterns. The grant for the same key is
  // still in the table, so the refusal can come from nowhere but this entry, and "*" has to match
  // the label "main".
  table.denied["plugin:window|minimize"] = {{OriginClass::Local, {"*"}, {}}};
  EXPECT_EQ(check_command(table, "plugin:window|minimize", OriginClass::Local, "main"),
            acl_error("plugin:window|minimize"));
  // A deny for remote pages only leaves local ones alone.
  table.denied["plugin:window|close"] = {{OriginClass::Remote, {"*"}, {}}};
  EXPECT_EQ(check_command(table, "plugin:window|close", OriginClass::Local, "main"), std::nullopt);
}

// A pattern must cover the text from end to end. A star takes any run of characters, also none,
// while a question mark takes exactly one.
TEST(GlobMatch, MatchesStarsAndQuestionMarks) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // In "a*b*c" on "axxbyyc" the stars take "xx" and "yy"; "axxbyy" fails because nothing is left
  // for the c. In "m?in" on "min" the question mark uses up the i, and the pattern's own i then
  // meets n.
  for (const auto& c : std::vector<Case>{{"main", "main", true},
                                         {"main", "main2", false},
                                         {"main", "", false},
                                         {"*", "", true},
                                         {"*", "anything", true},
                                         {"ma*", "main", true},
                                         {"*in", "main", true},
                                         {"m?in", "main", true},
                                         {"m?in", "min", false},
                                         {"a*b*c", "axxbyyc", true},
                                         {"a*b*c", "axxbyy", false}})
    EXPECT_EQ(tw::config::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}
