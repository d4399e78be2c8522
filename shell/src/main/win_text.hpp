// Windows only: the shell's UTF-8 text and the system's UTF-16, and error texts.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tw::shell {

// UTF-8 to UTF-16; the shell's texts are valid UTF-8.
std::wstring widen(std::string_view utf8);

// UTF-16 to UTF-8; nullopt when the text is not valid UTF-16 (a lone surrogate).
std::optional<std::string> narrow(std::wstring_view utf16);

// The system's description of an error code, in UTF-8, without a line break.
std::string system_error_text(DWORD code);

}  // namespace tw::shell
