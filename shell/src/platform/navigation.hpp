// Where the window's page may go. The window holds the application and
// nothing else: a dropped file, a dropped link or a script must never replace
// it, because the frameless window would then have no way back.
#pragma once

#include <string_view>

namespace tw::platform {

enum class NavigationVerdict {
  Allow,     // the application's own pages
  Download,  // a blob the page made: saved as a file, never shown in place
  Refuse,    // everything else: files, remote addresses, data:, about:
};

NavigationVerdict navigation_verdict(std::string_view uri);

}  // namespace tw::platform
