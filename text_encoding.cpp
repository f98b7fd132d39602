/*
 * Converts text between UTF-8 and UTF-16 on Windows, and turns input of uncertain encoding into
 * UTF-8 by going through UTF-16.
 */
#include "text_encoding.hpp"

#ifdef _WIN32

#include <windows.h>

namespace adauga {

namespace {

std::wstring wide_from(UINT code_page, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With no output buffer, the call only returns the length needed; because the size is explicit,
  // no terminator is counted.
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view text) {
  // Without the strict flag, malformed bytes don't make the conversion fail.
  return wide_from(CP_UTF8, 0, text);
}

std::string utf8_from_wide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::string utf8_from_input(std::string_view bytes) {
  // An empty strict result means invalid UTF-8: a lone 0xE9 fails and is reread in the ANSI code
  // page. Empty input is excluded because it also gives an empty result.
  if (!bytes.empty() && wide_from(CP_UTF8, MB_ERR_INVALID_CHARS, bytes).empty()) {
    return utf8_from_wide(wide_from(CP_ACP, 0, bytes));
  }
  return std::string(bytes);
}

}  // namespace adauga

#endif
