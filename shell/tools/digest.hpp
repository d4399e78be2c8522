#pragma once
// "'sha256-<base64 of the SHA-256 digest>'" of a script (53 characters), the
// form a content-security policy names scripts by. GLib does the hashing.

#include <glib.h>

#include <string>
#include <string_view>

namespace tw::tools {

inline std::string script_hash(std::string_view content) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(content.data()), static_cast<gssize>(content.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string hash = "'sha256-" + std::string(encoded) + "'";
  g_free(encoded);
  return hash;
}

}  // namespace tw::tools
