#pragma once

namespace adauga {

// The blanks of the classic locale: HT, LF, VT, FF, CR and SP. Nothing else is blank, no byte
// from 0x80 up in particular, whether it comes as a byte or as a UTF-16 unit.
template <typename Character>
constexpr bool is_blank(Character c) {
  return c == Character(' ') || (c >= Character('\t') && c <= Character('\r'));
}

}  // namespace adauga
