#include "sys/windows/text_encoding.hpp"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>

namespace adauga {

namespace {

std::wstring wide_from(UINT code_page, DWORD flags, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

// Both ways are WTF-8, the generalised UTF-8 that also spells a lone surrogate: a name that
// Windows takes is not always valid UTF-16, and the round trip must give back the same name.
std::wstring wide_from_utf8(std::string_view text) {
  std::wstring wide;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char32_t point = length == 1 ? lead : lead & (0x7Fu >> length);
    bool valid = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && at + length <= text.size());
    for (std::size_t i = 1; valid && i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3Fu);
    }
    if (!valid || point > 0x10FFFF) {
      wide.push_back(L'\uFFFD');
      ++at;
      continue;
    }
    if (point >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xD800 + ((point - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<wchar_t>(point));
    }
    at += length;
  }
  return wide;
}

std::string utf8_from_wide(std::wstring_view text) {
  std::string narrow;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char32_t point = static_cast<char16_t>(text[at]);
    if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size() &&
        static_cast<char16_t>(text[at + 1]) >= 0xDC00 &&
        static_cast<char16_t>(text[at + 1]) < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (static_cast<char16_t>(text[++at]) - 0xDC00);
    }
    if (point < 0x80) {
      narrow.push_back(static_cast<char>(point));
    } else if (point < 0x800) {
      narrow.push_back(static_cast<char>(0xC0 | (point >> 6)));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
      narrow.push_back(static_cast<char>(0xE0 | (point >> 12)));
      narrow.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
      narrow.push_back(static_cast<char>(0xF0 | (point >> 18)));
      narrow.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
      narrow.push_back(static_cast<char>(0x80 | (point & 0x3F)));
    }
  }
  return narrow;
}

bool is_utf8(std::string_view bytes) {
  return bytes.empty() || !wide_from(CP_UTF8, MB_ERR_INVALID_CHARS, bytes).empty();
}

std::string utf8_from_code_page(std::string_view bytes, unsigned code_page) {
  return utf8_from_wide(wide_from_code_page(bytes, code_page));
}

std::wstring wide_from_code_page(std::string_view bytes, unsigned code_page) {
  return wide_from(code_page, 0, bytes);
}

namespace {

// Romanian readers take the cedilla forms ş and ţ where a code page lacks the comma-below ones,
// as 852 and 1250 do; the conversion's best fit gives '?' for them.
std::wstring with_near_forms(std::wstring wide, unsigned code_page) {
  if (code_page == CP_UTF8) return wide;
  constexpr wchar_t forms[][2] = {
      {0x0218, 0x015E}, {0x0219, 0x015F}, {0x021A, 0x0162}, {0x021B, 0x0163}};
  for (const auto& [comma, cedilla] : forms) {
    if (wide.find(comma) == std::wstring::npos) continue;
    BOOL lost = FALSE;
    char bytes[8];
    WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, &comma, 1, bytes, sizeof bytes, nullptr,
                        &lost);
    if (lost) std::replace(wide.begin(), wide.end(), comma, cedilla);
  }
  return wide;
}

}  // namespace

std::string code_page_from_utf8(std::string_view text, unsigned code_page) {
  const std::wstring wide = with_near_forms(wide_from_utf8(text), code_page);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string(text);
  std::string bytes(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

}  // namespace adauga

#endif
