// Windows only: icons from the executable's own resources.
#pragma once

#include <optional>

#include "shell_context.hpp"

namespace tw::config {

// The icon group of the executable that started this process, loaded at the
// given size (the group's nearest image, scaled when none has that size), as
// straight-alpha RGBA; nullopt when the group cannot be loaded.
std::optional<RgbaImage> load_icon_group(int id, int width, int height);

// The group the window's default icon comes from.
inline constexpr int kWindowIconGroup = 32512;

}  // namespace tw::config
