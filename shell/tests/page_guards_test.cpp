// The toolkit-free rules behind the window's guards: where the page may go,
// where downloads land, and when a dying web process is no longer reloaded.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "download_names.hpp"
#include "navigation.hpp"
#include "web_process_restarts.hpp"

namespace {

namespace fs = std::filesystem;
using tw::platform::NavigationVerdict;

// One address and the verdict it must get. The name becomes the suffix of the test's name, so it
// must be unique and hold only letters, digits and underscores.
struct Navigation {
  const char* name;
  const char* uri;
  NavigationVerdict verdict;
};

class Navigations : public ::testing::TestWithParam<Navigation> {};

TEST_P(Navigations, KeepTheWindowOnTheApplication) {
  EXPECT_EQ(tw::platform::navigation_verdict(GetParam().uri), GetParam().verdict) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Navigations,
    ::testing::Values(Navigation{"entry_page", "twapp://localhost/index.html", NavigationVerdict::Allow},
                      Navigation{"origin_root", "twapp://localhost/", NavigationVerdict::Allow},
                      Navigation{"own_blob", "blob:twapp://localhost/1b4e28ba-2fa1", NavigationVerdict::Download},
                      Navigation{"dropped_file", "file:///home/user/notes.txt", NavigationVerdict::Refuse},
                      Navigation{"remote", "https://example.com/", NavigationVerdict::Refuse},
                      Navigation{"gateway", "http://127.0.0.1:47820/events", NavigationVerdict::Refuse},
                      Navigation{"lookalike_host", "twapp://localhost.example.com/", NavigationVerdict::Refuse},
                      Navigation{"other_blob", "blob:https://example.com/1b4e", NavigationVerdict::Refuse},
                      Navigation{"data", "data:text/html,<p>hi", NavigationVerdict::Refuse},
                      Navigation{"blank", "about:blank", NavigationVerdict::Refuse},
                      Navigation{"empty", "", NavigationVerdict::Refuse}),
    [](const auto& info) { return std::string(info.param.name); });

struct SuggestedName {
  const char* name;
  // A std::string and not a char pointer, so that a suggested name can carry a zero byte.
  std::string suggested;
  std::string file;
};

class SuggestedNames : public ::testing::TestWithParam<SuggestedName> {};

TEST_P(SuggestedNames, BecomeOneSafeFileName) {
  EXPECT_EQ(tw::platform::download_file_name(GetParam().suggested), GetParam().file);
}

// Slashes, backslashes and control characters turn into underscores, blanks and dots at either end
// go, and a name with nothing left becomes "download". In the path row ../../.config first gives
// .._.._.config, which then loses its two leading dots. The control row needs the length 5,
// because the text would otherwise end at its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, SuggestedNames,
    ::testing::Values(SuggestedName{"plain", "tidewright-data-export.json", "tidewright-data-export.json"},
                      SuggestedName{"unicode", "会话 记录.md", "会话 记录.md"},
                      SuggestedName{"path", "../../.config/autostart/x.desktop", "_.._.config_autostart_x.desktop"},
                      SuggestedName{"backslash", "a\\b.txt", "a_b.txt"},
                      SuggestedName{"control", std::string("a\nb\0c", 5), "a_b_c"},
                      SuggestedName{"hidden", ".bashrc", "bashrc"},
                      SuggestedName{"blanks_and_dots", "  report.csv. ", "report.csv"},
                      SuggestedName{"nothing_left", " .. ", "download"},
                      SuggestedName{"empty", "", "download"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is 305 bytes long, 300 of characters and 5 of extension. A limit of 240 leaves 235 for
// the stem, room for 78 whole characters, so the longest right answer has 239 bytes.
TEST(DownloadNames, LongNamesAreCutOnACharacterBoundaryAndKeepTheirExtension) {
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "会";  // 3 bytes each
  const std::string cut = tw::platform::download_file_name(long_name + ".json");
  EXPECT_LE(cut.size(), 240u);
  EXPECT_TRUE(cut.ends_with("会.json")) << cut;
  EXPECT_EQ((cut.size() - 5) % 3, 0u);  // whole characters only
}

TEST(DownloadNames, ATakenNameGetsTheNextNumberBeforeItsExtension) {
  // Plays the folder's contents through the predicate, so no file has to exist.
  std::set<fs::path> taken;
  auto is_taken = [&](const fs::path& p) { return taken.count(p) > 0; };
  const fs::path dir = "/home/u/Downloads";
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto p = tw::platform::free_download_path(dir, "export.json", is_taken);
    ASSERT_TRUE(p.has_value());
    names.push_back(p->filename().string());
    taken.insert(*p);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"export.json", "export (1).json", "export (2).json"}));

  taken.insert(dir / "notes");
  taken.insert(dir / "archive.tar.gz");
  taken.insert(dir / "bashrc");
  EXPECT_EQ(tw::platform::free_download_path(dir, "notes", is_taken), dir / "notes (1)");
  // Only the last dot starts the extension, so the number lands after .tar.
  EXPECT_EQ(tw::platform::free_download_path(dir, "archive.tar.gz", is_taken), dir / "archive.tar (1).gz");
  EXPECT_EQ(tw::platform::free_download_path(dir, "bashrc", is_taken), dir / "bashrc (1)");
  // When no candidate is free the search has to give up with no path instead of running on.
  EXPECT_EQ(tw::platform::free_download_path(dir, "x.json", [](const fs::path&) { return true; }), std::nullopt);
}

TEST(WebProcessRestarts, ReloadsUntilThreeEndsWithinAMinuteThenShowsTheErrorOnce) {
  using Action = tw::platform::WebProcessRestarts::Action;
  using std::chrono::seconds;
  // Times are handed in, so the test covers minutes without waiting.
  const auto t0 = tw::platform::WebProcessRestarts::Clock::time_point{} + seconds(1000);

  // The ends come at 0, 40, 80, 120 and 160 s. Two neighbours fall within one minute, but three in
  // a row span 80 s, so the limit of three is not reached.
  tw::platform::WebProcessRestarts spread;
  // Ends more than a minute apart never add up.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(spread.on_termination(t0 + seconds(40 * i)), Action::Reload) << i;

  tw::platform::WebProcessRestarts burst;
  EXPECT_EQ(burst.on_termination(t0), Action::Reload);
  EXPECT_EQ(burst.on_termination(t0 + seconds(20)), Action::Reload);
  EXPECT_EQ(burst.on_termination(t0 + seconds(59)), Action::ShowError);
  // The minute is long over, yet the count does not start afresh: after the error was shown the
  // answer is Stop, not Reload.
  EXPECT_EQ(burst.on_termination(t0 + seconds(600)), Action::Stop);
}

}  // namespace
