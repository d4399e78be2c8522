/*
 * Converts text between UTF-8 and UTF-16 with the Win32 converters, each called twice: first
 * without a buffer to learn the length, then to fill a string of that length. Error texts go
 * through narrow and fall back to the bare code number when there is no usable description.
 */
#include "win_text.hpp"

namespace tw::shell {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::optional<std::string> narrow(std::wstring_view utf16) {
  // A zero length makes the converter fail, so empty text is answered first and does not come out
  // as invalid UTF-16.
  if (utf16.empty()) return std::string();
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_error_text(DWORD code) {
  wchar_t* message = nullptr;
  // The call allocates the buffer, so the text is copied out before LocalFree releases it.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  std::wstring text = n && message ? std::wstring(message, n) : std::wstring();
  if (message) LocalFree(message);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  if (text.empty()) return "system error " + std::to_string(code);
  return narrow(text).value_or("system error " + std::to_string(code));
}

}  // namespace tw::shell
