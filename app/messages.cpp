// Every line that the program says on standard error, each built in one place.

#include "app/messages.hpp"

#include <algorithm>
#include <new>

#include "sys/file.hpp"

namespace adauga {

void Diagnostics::error(std::string_view line) {
  any_ = true;
  note(line);
}

void Diagnostics::note(std::string_view line) {
  if (mode_ == held) {
    lines_.emplace_back(line);
    return;
  }
  std::string text = "adauga: ";
  text.append(line);
  text.push_back('\n');
  write_error_line(text);
}

void Diagnostics::pass_on(Diagnostics& later) {
  for (const std::string& line : lines_) later.error(line);
  lines_.clear();
}

namespace {

// The length that a lead byte announces for a sequence of two bytes or more; 0 for any other.
std::size_t announced(unsigned lead) {
  if (lead < 0xC2 || lead > 0xF4) return 0;
  return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// No overlong form and nothing past U+10FFFF. A surrogate counts, as the names that Windows
// gives with a lone one travel here in that form.
bool in_range(unsigned lead, unsigned second) {
  return !(lead == 0xE0 && second < 0xA0) && !(lead == 0xF0 && second < 0x90) &&
         !(lead == 0xF4 && second > 0x8F);
}

// How long the UTF-8 sequence at `at` is where it is a well-formed one of two bytes or more; 0
// where the byte there starts none.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t length = announced(byte(at));
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return in_range(byte(at), byte(at + 1)) ? length : 0;
}

// A C1 control as cat -v shows it: M-^[ for 0x9B, which some terminals take as the start of a
// command, as they take ESC [.
std::string shown_c1(unsigned value) {
  return std::string("M-^") + static_cast<char>(value - 0x80 + 0x40);
}

}  // namespace

// A control byte reaches a terminal as a command: a name from a list made elsewhere could turn
// the screen red or move the cursor. Each is shown as a terminal echoes it; backslashes stay, as
// Windows names are full of them. The C1 controls (U+0080 to U+009F) too, written in UTF-8 or as
// a lone byte that is no part of a UTF-8 letter; the bytes 0x80 to 0x9F inside a letter, as in
// ă, ș and ț, are that letter's and stay.
std::string quoted(const std::string& name) {
  std::string text = "\"";
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length = byte >= 0x80 ? utf8_length(name, at) : 1;
    if (byte == 0) {
      text += "\\0";
    } else if (byte < 0x20) {
      text += '^';
      text.push_back(static_cast<char>(byte + 0x40));
    } else if (byte == 0x7F) {
      text += "^?";
    } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0) {
      text += shown_c1(static_cast<unsigned char>(name[at + 1]));
    } else if (length == 0 && byte < 0xA0) {
      text += shown_c1(byte);
    } else {
      text.append(name, at, std::max<std::size_t>(length, 1));
    }
    at += std::max<std::size_t>(length, 1);
  }
  return text + '"';
}

void name_not_read(Diagnostics& diagnostics, NameRead why, int which, SystemError error) {
  const std::string number = std::to_string(which);
  switch (why) {
    case NameRead::read:
      return;
    case NameRead::missing:
      diagnostics.error("lipseste numele fisierului " + number);
      return;
    case NameRead::too_long:
      diagnostics.error("numele fisierului " + number + " este prea lung");
      return;
    case NameRead::failed:
      diagnostics.error("eroare la citirea de la intrarea standard: " + reason(error));
      return;
  }
}

void kernel_refused(Diagnostics& diagnostics, KernelChoice why, const std::string& name) {
  if (why == KernelChoice::unknown) {
    diagnostics.error("ADAUGA_KERNEL: nu exista varianta " + quoted(name));
  } else if (why == KernelChoice::unsupported) {
    diagnostics.error("ADAUGA_KERNEL: procesorul nu poate rula varianta " + quoted(name));
  }
}

void cannot_open(Diagnostics& diagnostics, const std::string& name, const char* purpose,
                 SystemError error) {
  diagnostics.error("nu pot deschide " + quoted(name) + " pentru " + purpose + ": " +
                    reason(error));
}

void cannot_append_to_input(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("nu pot deschide " + quoted(name) +
                    " pentru adaugare: este chiar intrarea standard");
}

void cannot_read(Diagnostics& diagnostics, const std::string& name, SystemError error) {
  diagnostics.error("eroare la citirea din " + quoted(name) + ": " + reason(error));
}

void copy_not_read(Diagnostics& diagnostics, const std::string& name, const CopyOutcome& outcome) {
  if (outcome.read_error != 0) cannot_read(diagnostics, name, outcome.read_error);
  if (outcome.no_memory) cannot_read(diagnostics, name, no_memory_error());
}

void cannot_write(Diagnostics& diagnostics, const std::string& name, SystemError error) {
  diagnostics.error("eroare la scrierea in " + quoted(name) + ": " + reason(error));
}

void cannot_write_output(Diagnostics& diagnostics, SystemError error) {
  diagnostics.error("eroare la scrierea la iesirea standard: " + reason(error));
}

void cannot_show_into_itself(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("nu pot afisa " + quoted(name) + ": iesirea standard este chiar acest fisier");
}

void cannot_show_not_regular(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("nu pot afisa " + quoted(name) + ": nu este un fisier obisnuit");
}

void append_undone(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("adaugarea in " + quoted(name) + " a fost anulata");
}

namespace {

void cannot_restore_because(Diagnostics& diagnostics, const std::string& name,
                            const std::string& why) {
  diagnostics.error("nu pot readuce " + quoted(name) + " la lungimea dinainte: " + why);
}

void cannot_withdraw_because(Diagnostics& diagnostics, const std::string& why) {
  diagnostics.error("nu pot retrage de la iesirea standard ce am afisat din adaugare: " + why);
}

// A change time ahead of the system's clock, as a network file system's own clock may set it,
// cannot tell whether another program wrote meanwhile.
constexpr const char* clock_behind = "ora fisierului este inaintea ceasului sistemului";

}  // namespace

void cannot_restore(Diagnostics& diagnostics, const std::string& name, SystemError error) {
  cannot_restore_because(diagnostics, name, reason(error));
}

void cannot_restore_changed(Diagnostics& diagnostics, const std::string& name) {
  cannot_restore_because(diagnostics, name, "fisierul a fost schimbat de alt program");
}

void cannot_restore_unproven(Diagnostics& diagnostics, const std::string& name) {
  cannot_restore_because(diagnostics, name, clock_behind);
}

void cannot_withdraw_unproven(Diagnostics& diagnostics) {
  cannot_withdraw_because(diagnostics, clock_behind);
}

void cannot_withdraw(Diagnostics& diagnostics, SystemError error) {
  cannot_withdraw_because(diagnostics, reason(error));
}

void cannot_withdraw_changed(Diagnostics& diagnostics) {
  cannot_withdraw_because(diagnostics, "iesirea standard a fost schimbata de alt program");
}

void display_interrupted(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("adaugarea in " + quoted(name) + " s-a facut; afisarea a fost intrerupta");
}

void display_failed(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("adaugarea in " + quoted(name) + " s-a facut; afisarea a esuat");
}

void shown_may_differ(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.error("ce am afisat din " + quoted(name) +
                    " poate sa nu se potriveasca cu fisierul: a fost schimbat de alt program");
}

void unexpected(Diagnostics& diagnostics, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    diagnostics.error("eroare neprevazuta: " + reason(no_memory_error()));
  } catch (const std::exception& e) {
    diagnostics.error(std::string("eroare neprevazuta: ") + e.what());
  } catch (...) {
    diagnostics.error("eroare neprevazuta");
  }
}

void waiting_for_lock(Diagnostics& diagnostics, const std::string& name) {
  diagnostics.note("astept ca alt program sa elibereze " + quoted(name));
}

void arguments_unused(Diagnostics& diagnostics) {
  diagnostics.note("argumentele nu se folosesc; numele se cer mai jos");
}

}  // namespace adauga
