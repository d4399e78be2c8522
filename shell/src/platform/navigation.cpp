/*
 * Lets local URIs load, turns a blob: URI into a download when the URI after the prefix is local,
 * and refuses the rest.
 */
#include "navigation.hpp"

#include "bridge.hpp"

namespace tw::platform {

NavigationVerdict navigation_verdict(std::string_view uri) {
  if (classify_origin(uri) == OriginClass::Local) return NavigationVerdict::Allow;
  constexpr std::string_view kBlob = "blob:";
  if (uri.starts_with(kBlob) && classify_origin(uri.substr(kBlob.size())) == OriginClass::Local) {
    return NavigationVerdict::Download;
  }
  return NavigationVerdict::Refuse;
}

}  // namespace tw::platform
