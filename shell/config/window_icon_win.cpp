// The window icon on Windows: the executable's icon group 32512 at the
// system's large-icon size.
#include "window_icon_win.hpp"

#include <windows.h>

#include <algorithm>

namespace tw::config {
namespace {

// 32-bit top-down BGRA pixels of a bitmap, as the icon's size asks.
std::optional<std::vector<std::uint8_t>> bgra_of(HBITMAP bitmap, int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Four bytes a pixel leave no row padding, so the buffer is exactly width * height * 4 bytes:
  // 4096 for 32 x 32.
  std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return std::nullopt;
  return pixels;
}

}  // namespace

std::optional<RgbaImage> load_icon_group(int id, int width, int height) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, width, height, LR_DEFAULTCOLOR));
  if (!icon) return std::nullopt;
  ICONINFO parts{};
  const bool have_parts = GetIconInfo(icon, &parts);
  // GetIconInfo made copies of both bitmaps, so the icon can go before they are read; the copies
  // are this function's to delete, below.
  DestroyIcon(icon);
  if (!have_parts) return std::nullopt;

  std::optional<RgbaImage> image;
  BITMAP color{};
  // A black-and-white icon has no color bitmap, only a mask, and ends as nullopt.
  if (parts.hbmColor && GetObjectW(parts.hbmColor, sizeof color, &color) && color.bmWidth > 0 && color.bmHeight > 0) {
    const int w = color.bmWidth, h = color.bmHeight;
    auto bgra = bgra_of(parts.hbmColor, w, h);
    if (bgra) {
      RgbaImage rgba{w, h, std::move(*bgra)};
      // An image without an alpha channel takes its transparency from the mask
      // (white where transparent).
      bool has_alpha = false;
      // One nonzero alpha byte counts as an alpha channel; without this test an icon whose alpha
      // is zero throughout would come out invisible.
      for (std::size_t i = 3; i < rgba.rgba.size() && !has_alpha; i += 4) has_alpha = rgba.rgba[i] != 0;
      std::optional<std::vector<std::uint8_t>> mask;
      if (!has_alpha) mask = bgra_of(parts.hbmMask, w, h);
      // BGRA becomes RGBA in place: 10 20 30 00 turns into 30 20 10, then alpha 0 where the mask
      // is white, or 255 where it is black or could not be read.
      for (std::size_t i = 0; i < rgba.rgba.size(); i += 4) {
        std::swap(rgba.rgba[i], rgba.rgba[i + 2]);
        if (!has_alpha) rgba.rgba[i + 3] = mask && (*mask)[i] ? 0 : 255;
      }
      image = std::move(rgba);
    }
  }
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  return image;
}

std::optional<RgbaImage> load_default_window_icon() {
  // GetSystemMetrics answers 0 on failure, which LoadImageW would take as the resource's own size;
  // 32 stands in for it.
  int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
  if (width < 1) width = 32;
  if (height < 1) height = 32;
  return load_icon_group(kWindowIconGroup, width, height);
}

}  // namespace tw::config
