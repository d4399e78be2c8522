#pragma once
// Which of the shell platform's built-in commands the page may call.
// Both tables are constants, built once with the application context.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::config {

// One permission of the catalogue: "allow-<command>" or "deny-<command>"
// (the command's name with "-" for "_"); it allows or denies that one command.
struct Permission {
  std::string identifier;
  std::string command;
  bool allow = true;
};

struct PermissionGroup {
  std::vector<std::string> commands;               // the group's commands, "_" names
  std::vector<Permission> permissions;             // allow- and deny- for each command
  std::vector<std::string> default_permissions;    // the set named "default"
};

// The platform's standard catalogue: group name ("core", "core:window", ...)
// to its permissions. Carried beside the grants; the check never reads it.
struct PermissionCatalogue {
  std::map<std::string, PermissionGroup> groups;
};

enum class OriginClass { Local, Remote };

// One resolved grant of one command.
struct CommandGrant {
  OriginClass context = OriginClass::Local;
  std::vector<std::string> windows;    // glob patterns over window labels
  std::vector<std::string> webviews;   // glob patterns over webview labels
};

// Keyed by command key: "plugin:" + group + "|" + command.
struct GrantTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  PermissionCatalogue catalogue;
};

PermissionCatalogue build_permission_catalogue();
GrantTable build_grant_table();

// The key of a built-in command, e.g. command_key("window", "minimize").
std::string command_key(std::string_view group, std::string_view command);

// Checks one page command. `key` is the command name as the page sent it:
// a built-in "plugin:group|command" is always checked against the grants;
// the shell's own commands (no "plugin:" prefix, e.g. "pairing_info") pass
// unchecked from a local page and are checked from a remote one.
// Gives nullopt when allowed, else "Command <key> not allowed by ACL".
std::optional<std::string> check_command(const GrantTable& table, std::string_view key,
                                         OriginClass origin, std::string_view window_label,
                                         std::string_view webview_label = {});

// Glob match with "*" and "?" (used for window and webview label patterns).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tw::config
