#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace adauga {

// Names travel through the program as UTF-8, or WTF-8 where they hold a lone surrogate, and meet
// Windows as UTF-16.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

// A name from redirected input: UTF-8 when it is valid UTF-8, else the ANSI code page's bytes.
std::string utf8_from_input(std::string_view bytes);

}  // namespace adauga

#endif
