// The window icon on systems without executable resources: 32 x 32 pixels
// compiled in.
#include <iterator>

#include "shell_context.hpp"

namespace tw::config {
namespace {

#include "window_icon_rgba.inc"  // kWindowIconSize, kWindowIconRgba (drawn by scripts/brand-images.py)

}  // namespace

std::optional<RgbaImage> load_default_window_icon() {
  constexpr std::size_t expected = std::size_t(kWindowIconSize) * kWindowIconSize * 4;
  if (sizeof(kWindowIconRgba) != expected) return std::nullopt;
  return RgbaImage{kWindowIconSize, kWindowIconSize,
                   std::vector<std::uint8_t>(std::begin(kWindowIconRgba), std::end(kWindowIconRgba))};
}

}  // namespace tw::config
