// The executable's resources, read back from the built tidewright.exe, and
// the window icon loaded from this test program's own copy of them.
#include <gtest/gtest.h>

#include <cstring>

#include "shell_context.hpp"
#include "win_support.hpp"
#include "window_icon_win.hpp"

namespace {

#include "window_icon_rgba.inc"  // the 32-pixel window icon of other systems

// tidewright.exe's resources, mapped without running it.
class ShellResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mapped as data, the program's code does not run and its imports are not loaded. If this
    // fails, the fatal assertion keeps the test body from running with a null module.
    module_ = LoadLibraryExW(tw::test::shell_program().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot read " << tw::test::utf8(tw::test::shell_program());
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no module to free.
    if (module_) FreeLibrary(module_);
  }
  // The view points into the mapped module and is valid only until TearDown frees it. A resource
  // that is not found gives an empty view, which the size checks in the tests then catch.
  std::string_view resource(LPCWSTR type, int id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    return {static_cast<const char*>(LockResource(LoadResource(module_, found))), SizeofResource(module_, found)};
  }
  HMODULE module_ = nullptr;
};

#pragma pack(push, 2)
struct GroupHeader {
  WORD reserved, type, count;
};
// With two-byte packing an entry takes 14 bytes, as it does in the resource. Default alignment
// would pad it to 16, and each entry after the first would be read from the wrong offset.
struct GroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST_F(ShellResources, IconGroupHoldsSixThirtyTwoBitImagesFrom16To256Pixels) {
  const std::string_view group = resource(RT_GROUP_ICON, tw::config::kWindowIconGroup);
  ASSERT_GE(group.size(), sizeof(GroupHeader));
  GroupHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  // Type 1 marks a group of icons; a cursor group has type 2.
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 6);
  // Header and entries must fill the resource exactly, here 6 + 6 * 14 = 90 bytes. Being fatal,
  // this check also keeps the copies in the loop inside the data.
  ASSERT_EQ(group.size(), sizeof header + 6 * sizeof(GroupEntry));
  std::vector<int> sizes;
  for (int i = 0; i < 6; ++i) {
    GroupEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // The width is a single byte and cannot hold 256, so the format writes 0 for it.
    sizes.push_back(entry.width == 0 ? 256 : entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bit_count, 32);
    // The group lists only ids; each image is a resource of its own, whose real size must agree
    // with the size its entry states.
    EXPECT_EQ(resource(RT_ICON, entry.id).size(), entry.bytes);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

TEST_F(ShellResources, ManifestDependsOnCommonControlsSix) {
  // Id 1 is where Windows looks for the manifest of an executable when it creates the process.
  const std::string manifest(resource(RT_MANIFEST, 1));
  const auto identity = manifest.find("name=\"Microsoft.Windows.Common-Controls\"");
  ASSERT_NE(identity, std::string::npos) << manifest;
  // Cuts the text at the end of the element that holds the name, so a version number elsewhere in
  // the manifest cannot satisfy the check. The version has to come after the name to be found.
  const auto end = manifest.find("/>", identity);
  EXPECT_NE(manifest.substr(identity, end - identity).find("version=\"6.0.0.0\""), std::string::npos) << manifest;
}

struct VersionString {
  const char* key;
  const char* value;
};

class ShellVersionBlock : public ::testing::TestWithParam<VersionString> {
 protected:
  // Returns an empty vector when the program has no version resource or it cannot be read. Callers
  // must keep the vector while they use query results, because VerQueryValueW returns pointers
  // into it.
  static std::vector<unsigned char> block() {
    const std::wstring path = tw::test::shell_program();
    DWORD ignored = 0;
    std::vector<unsigned char> data(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (data.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) return {};
    return data;
  }
};

TEST_P(ShellVersionBlock, NamesTheProduct) {
  auto data = block();
  ASSERT_FALSE(data.empty());
  // The block's name joins language and code page in hexadecimal: 0409 is US English and 04b0 is
  // 1200, Unicode.
  const std::wstring query = L"\\StringFileInfo\\040904b0\\" + tw::test::widen(GetParam().key);
  wchar_t* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
  // The reported length can include the terminating null, so the text is cut at the first null
  // within it.
  EXPECT_EQ(tw::test::utf8(std::wstring_view(value, wcsnlen(value, length))), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Strings, ShellVersionBlock,
                         ::testing::Values(VersionString{"CompanyName", "fernlockworks"},
                                           VersionString{"FileDescription", "Tidewright"},
                                           VersionString{"ProductName", "Tidewright"},
                                           VersionString{"FileVersion", "1.0.0"},
                                           VersionString{"ProductVersion", "1.0.0"}),
                         [](const auto& info) { return std::string(info.param.key); });

// Uses the parameterised fixture only for block(); as a plain test it has no parameter and must
// not call GetParam.
TEST_F(ShellVersionBlock, FixedPartSaysVersionOneOfAnApplication) {
  auto data = block();
  ASSERT_FALSE(data.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The high word is the major and the low word the minor version, so 0x00010000 reads as 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

// --- the window icon ----------------------------------------------------------

class WindowIconSizes : public ::testing::TestWithParam<int> {};

TEST_P(WindowIconSizes, LoadAtTheirSizeWithATransparentCornerAndAnOpaqueDisc) {
  const int n = GetParam();
  auto icon = tw::config::load_icon_group(tw::config::kWindowIconGroup, n, n);
  ASSERT_TRUE(icon.has_value());
  ASSERT_EQ(icon->width, n);
  ASSERT_EQ(icon->height, n);
  // Must stay fatal, because the lookup below indexes the pixels without a bounds check.
  ASSERT_EQ(icon->rgba.size(), std::size_t(n) * n * 4);
  // Turns fractions of the side into a pixel, so the same two points serve every size. At n = 16,
  // (0.55, 0.45) is column 8, row 7, and its alpha is byte (7 * 16 + 8) * 4 + 3 = 483.
  auto alpha = [&](double x, double y) { return icon->rgba[(int(y * n) * n + int(x * n)) * 4 + 3]; };
  EXPECT_EQ(alpha(0.99, 0.99), 0);     // the lower-right corner, outside the mark
  EXPECT_EQ(alpha(0.55, 0.45), 255);   // inside the disc
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowIconSizes, ::testing::Values(16, 24, 32, 48, 64, 256));

TEST(WindowIcon, DefaultIsTheGroupAtTheLargeIconSizeAndMatchesTheBuiltInPixels) {
  const auto context = tw::config::build_shell_context(tw::config::embedded_asset_table());
  ASSERT_TRUE(context.default_window_icon.has_value());
  // GetSystemMetrics gives 0 on failure, and 32 is then expected instead.
  const int size = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  EXPECT_EQ(context.default_window_icon->width, size);
  // The built-in pixels exist in one size only. Where display scaling makes the large icon another
  // size, the test checks just the width.
  if (size == kWindowIconSize) {
    const std::vector<std::uint8_t> built_in(std::begin(kWindowIconRgba), std::end(kWindowIconRgba));
    EXPECT_EQ(context.default_window_icon->rgba, built_in);
  }
}

// A missing group must come back as an empty optional, not as an exception or a blank image.
TEST(WindowIcon, AGroupThatIsNotThereGivesNone) {
  EXPECT_FALSE(tw::config::load_icon_group(4242, 32, 32).has_value());
}

}  // namespace
