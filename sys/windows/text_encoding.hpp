#pragma once

#ifdef _WIN32

#include <string>
#include <string_view>

namespace adauga {

// Names travel through the program as UTF-8, or WTF-8 where they hold a lone surrogate, and meet
// Windows as UTF-16.
std::wstring wide_from_utf8(std::string_view text);
std::string utf8_from_wide(std::wstring_view text);

bool is_utf8(std::string_view bytes);
// Bytes in a code page of the system's, such as the console's or the ANSI one.
std::string utf8_from_code_page(std::string_view bytes, unsigned code_page);
std::wstring wide_from_code_page(std::string_view bytes, unsigned code_page);
std::string code_page_from_utf8(std::string_view text, unsigned code_page);

}  // namespace adauga

#endif
