/*
 * Pins the settings built into the shell by constructing its context from the embedded asset table
 * and comparing fields with fixed values. The tests cover identity, security switches, the single
 * window, ownership of assets and grants, and the decoded icon. Version parsing is tested
 * separately. A deliberate change to a setting has to be made here as well.
 */
#include <gtest/gtest.h>

#include "shell_context.hpp"

using tw::config::build_shell_context;
using tw::config::embedded_asset_table;
using tw::config::parse_semver;

TEST(ShellContext, CarriesTheProductIdentityAndPackage) {
  const auto ctx = build_shell_context(embedded_asset_table());
  EXPECT_EQ(ctx.settings.product_name, "Tidewright");
  EXPECT_EQ(ctx.settings.identifier, "com.fernlockworks.tidewright");
  EXPECT_EQ(ctx.settings.version_text, "1.0.0");
  EXPECT_EQ(ctx.settings.version.major, 1u);
  EXPECT_EQ(ctx.settings.version.minor, 0u);
  EXPECT_EQ(ctx.settings.version.patch, 0u);
  EXPECT_EQ(ctx.package.name, "Tidewright");
  EXPECT_EQ(ctx.package.authors, "fernlockworks");
  EXPECT_EQ(ctx.package.crate_name, "tidewright-desktop");
  EXPECT_EQ(ctx.package.version.major, 1u);
  EXPECT_FALSE(ctx.package.description.empty());
}

// These values are part of the expected behaviour: turning on a content policy or the global
// script API, for example, must show up as a failure here.
TEST(ShellContext, SecurityAndPluginSettingsStayOff) {
  const auto s = build_shell_context(embedded_asset_table()).settings;
  EXPECT_FALSE(s.content_security_policy.has_value());
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_FALSE(s.bridge_isolation);
  EXPECT_FALSE(s.global_script_api);
  EXPECT_TRUE(s.asset_scheme_scope.empty());
  EXPECT_TRUE(s.extra_headers.empty());
  EXPECT_TRUE(s.plugins.empty());
  EXPECT_EQ(s.frontend_dist, "../dist");
  EXPECT_EQ(s.bundle_icons.size(), 4u);
}

TEST(ShellContext, DefinesOneUndecoratedMainWindow) {
  const auto ctx = build_shell_context(embedded_asset_table());
  // Stops the test if the list is empty, since the next line takes its first element.
  ASSERT_EQ(ctx.settings.windows.size(), 1u);
  const auto& w = ctx.settings.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tidewright");
  EXPECT_EQ(w.width, 1280);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  // Position and maximum size are left unset, so the window has a lower size limit but no upper
  // one.
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.visible && w.focus && w.focusable && w.shadow && w.drag_drop_enabled);
  EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
               w.always_on_bottom || w.visible_on_all_workspaces || w.content_protected || w.skip_taskbar);
  EXPECT_FALSE(w.incognito || w.zoom_hotkeys || w.use_https_scheme || w.javascript_disabled);
  EXPECT_FALSE(w.theme.has_value());
}

// The context holds its own table object, but the entries still refer to the same embedded
// storage. Only the small table is copied, not the asset bytes, so that storage must outlive the
// context.
TEST(ShellContext, OwnsACopyOfTheAssetTableAndTheGrants) {
  const auto& table = embedded_asset_table();
  const auto ctx = build_shell_context(table);
  ASSERT_TRUE(ctx.assets);
  EXPECT_NE(ctx.assets.get(), &table);
  EXPECT_EQ(ctx.assets->entries.data(), table.entries.data());
  EXPECT_TRUE(tw::config::lookup_asset(*ctx.assets, "/index.html").has_value());
  EXPECT_EQ(ctx.access.allowed.size(), 102u);
  EXPECT_EQ(ctx.access.catalogue.groups.size(), 10u);
}

TEST(ShellContext, DefaultWindowIconIsThe32PixelMark) {
  const auto ctx = build_shell_context(embedded_asset_table());
  ASSERT_TRUE(ctx.default_window_icon);
  const auto& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // Four bytes per pixel make 4096 in all. The size is asserted first because the lookup below
  // indexes without a bounds check.
  ASSERT_EQ(icon.rgba.size(), 32u * 32u * 4u);
  // Rows are stored one after another and alpha is the fourth byte of a pixel. For (18, 14) that
  // is (14 * 32 + 18) * 4 + 3 = 1867.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(31, 31), 0);   // transparent ground
  EXPECT_EQ(alpha(18, 14), 255); // inside the disc
}

// Three numbers are required, with optional parts after "-" and "+". Leading zeros, empty optional
// parts and surrounding spaces are rejected, and "10" is read as a number, not digit by digit.
TEST(SemVer, ParsesVersionsAndRejectsMalformedOnes) {
  auto v = parse_semver("1.0.0");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  auto full = parse_semver("2.10.3-beta.1+build.5");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->minor, 10u);
  EXPECT_EQ(full->pre, "beta.1");
  EXPECT_EQ(full->build, "build.5");
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.a.0", "1.0.0-", "1.0.0+", "-1.0.0", " 1.0.0"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}
