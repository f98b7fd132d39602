#include "sys/windows/console_text.hpp"

#include <algorithm>

#include "base/text_reading.hpp"
#include "sys/windows/text_encoding.hpp"

namespace adauga {

namespace {

// One call moves at most this much, well inside a DWORD.
DWORD call_size(std::size_t size) {
  return static_cast<DWORD>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

bool ConsoleText::write(HANDLE console, const char* data, std::size_t size, SystemError& error) {
  // A moved-from string has no promised content, hence the clear() that follows.
  std::string bytes = std::move(carry_);
  carry_.clear();
  bytes.append(data, size);
  // A console in UTF-8 takes the text as UTF-8 whatever it holds: written as bytes, a byte that
  // starts a sequence which never ends would wait there for good (so Wine's console does).
  if (mode_ == Mode::undecided && GetConsoleOutputCP() == CP_UTF8) mode_ = Mode::utf8;
  const std::size_t held = mode_ == Mode::undecided ? decide(bytes) : bytes.size();
  if (mode_ == Mode::bytes) return write_bytes(console, bytes.data(), bytes.size(), error);
  if (mode_ == Mode::undecided) {
    // Only ASCII yet, and perhaps a sequence that the next block finishes.
    carry_ = bytes.substr(held);
    return write_bytes(console, bytes.data(), held, error);
  }
  std::wstring text;
  std::size_t at = 0;
  // With 61 E2 82 at the block's end, 61 is converted and E2 82 carried; an AC opening the next
  // block completes the letter.
  while (at < bytes.size()) {
    const std::size_t length = sequence_length(bytes, at);
    if (length == 0) break;  // its end is still to come
    const std::string_view sequence(bytes.data() + at, length);
    const bool good = well_formed(sequence);
    text += good ? wide_from_utf8(sequence) : in_console_code_page(bytes[at]);
    // An ill-formed sequence gives up just its first byte, so C0 80 is shown as two single bytes
    // and reading resumes right after each.
    at += good ? length : 1;
  }
  carry_ = bytes.substr(at);
  return write_text(console, text, error);
}

void ConsoleText::take_as(TextReading reading) {
  if (mode_ != Mode::undecided) return;
  // A console in UTF-8 takes all as UTF-8, as write() says.
  if (GetConsoleOutputCP() == CP_UTF8 || reading == TextReading::utf8) {
    mode_ = Mode::utf8;
  } else if (reading == TextReading::code_page) {
    mode_ = Mode::bytes;
  }
}

bool ConsoleText::end(HANDLE console, SystemError& error) {
  const std::string rest = std::move(carry_);
  carry_.clear();
  if (rest.empty()) return true;
  if (mode_ != Mode::utf8) return write_bytes(console, rest.data(), rest.size(), error);
  std::wstring text;
  for (const char byte : rest) text += in_console_code_page(byte);
  return write_text(console, text, error);
}

std::size_t ConsoleText::decide(std::string_view block) {
  // A letter cut by the block's end is left out of the judgement, or its missing bytes could count
  // against UTF-8.
  const std::size_t whole = cut_sequence_at(block);
  switch (reading_of(block.substr(0, whole))) {
    case TextReading::ascii:
      break;
    case TextReading::utf8:
      mode_ = Mode::utf8;
      break;
    case TextReading::code_page:
      mode_ = Mode::bytes;
      return block.size();
  }
  return whole;
}

std::size_t ConsoleText::sequence_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  for (std::size_t next = 1; next < length; ++next) {
    if (at + next >= text.size()) return 0;
    // Checked before a later byte is missed: E2 41 at the end gives 1, not 0, so a broken sequence
    // is never held back.
    if ((static_cast<unsigned char>(text[at + next]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

bool ConsoleText::well_formed(std::string_view sequence) {
  // Length 1 also stands for a stray byte, which its high bit tells from ASCII.
  return is_utf8(sequence) && (sequence.size() > 1 || (sequence[0] & 0x80) == 0);
}

std::wstring ConsoleText::in_console_code_page(char byte) {
  return wide_from_code_page(std::string_view(&byte, 1), GetConsoleOutputCP());
}

bool ConsoleText::write_text(HANDLE console, const std::wstring& text, SystemError& error) {
  for (std::size_t from = 0; from < text.size(); from += 4096) {
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(4096, text.size() - from));
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data() + from, piece, &written, nullptr)) {
      error = GetLastError();
      return false;
    }
  }
  return true;
}

bool ConsoleText::write_bytes(HANDLE console, const char* data, std::size_t size,
                              SystemError& error) {
  for (std::size_t done = 0; done < size;) {
    DWORD put = 0;
    // A call may take only part, so the loop goes on from there; zero bytes counts as failure, or
    // it would never end.
    if (!WriteFile(console, data + done, call_size(size - done), &put, nullptr) || put == 0) {
      error = put == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
      return false;
    }
    done += put;
  }
  return true;
}

}  // namespace adauga
