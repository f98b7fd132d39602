// adauga: appends the non-blank bytes of one file to another, then shows the non-blank bytes of
// the grown file.

#include <cerrno>
#include <fstream>
#include <optional>
#include <string>

#include "blank_copy.hpp"
#include "console.hpp"
#include "file_system.hpp"

namespace {

using adauga::Diagnostics;
using adauga::reason;

std::string quoted(const std::string& name) {
  return '"' + name + '"';
}

void cannot_open(Diagnostics& diagnostics, const std::string& name, const char* purpose,
                 int error) {
  diagnostics.error("nu pot deschide " + quoted(name) + " pentru " + purpose + ": " +
                    reason(error));
}

void cannot_read(Diagnostics& diagnostics, const std::string& name, int error) {
  diagnostics.error("eroare la citirea din " + quoted(name) + ": " + reason(error));
}

void cannot_write(Diagnostics& diagnostics, const std::string& name, int error) {
  diagnostics.error("eroare la scrierea in " + quoted(name) + ": " + reason(error));
}

// The bytes of the second file to read. When both names lead to one file, only what it held when
// it was opened: the append pass would otherwise read its own output and never end.
std::uintmax_t append_limit(const std::optional<adauga::FileStatus>& first,
                            const std::string& nume2) {
  const auto second = adauga::status_of(nume2);
  if (first && second && adauga::same_file(*first, *second)) return second->size;
  return adauga::no_limit;
}

// After a failed append, cuts the first file back to what it held before the run, so that it
// never keeps part of the second file. Only a regular file whose length is still its old length
// plus what this run wrote: anything else means that another program wrote to it meanwhile, and
// cutting would destroy that program's data.
void undo_append(Diagnostics& diagnostics, const std::string& nume1,
                 const adauga::FileStatus& before, const adauga::CopyOutcome& appended) {
  if (!before.regular) return;
  const auto now = adauga::status_of(nume1);
  if (!now || !adauga::same_file(before, *now)) return;
  const std::uintmax_t least = before.size + appended.bytes_written;
  if (now->size < least || now->size > least + appended.bytes_unconfirmed) return;
  if (now->size == before.size) return;  // nothing of the append landed
  if (adauga::truncate_file(nume1, before.size)) {
    diagnostics.error("adaugarea in " + quoted(nume1) + " a fost anulata");
  } else {
    diagnostics.error("nu pot readuce " + quoted(nume1) +
                      " la lungimea dinainte: " + reason(errno));
  }
}

}  // namespace

int main() {
  adauga::prepare_console();
  Diagnostics diagnostics;
  adauga::StandardOutput out(diagnostics);

  std::string nume1, nume2;
  adauga::TransitBuffer ch;
  std::fstream f1, f2, f3;

  out.show("Nume fisier 1: ");
  if (!adauga::read_name(nume1)) {
    diagnostics.error("lipseste numele fisierului 1");
    return 1;
  }
  out.show("Nume fisier 2: ");
  if (!adauga::read_name(nume2)) {
    diagnostics.error("lipseste numele fisierului 2");
    return 1;
  }

  // Unbuffered, so that every write reaches the file at once and a failed one says exactly how
  // much of it landed.
  f1.rdbuf()->pubsetbuf(nullptr, 0);
  const bool appending = adauga::open_file(f1, nume1, std::ios::app);
  if (!appending) cannot_open(diagnostics, nume1, "adaugare", errno);
  const bool reading = adauga::open_file(f2, nume2, std::ios::in);
  if (!reading) cannot_open(diagnostics, nume2, "citire", errno);

  std::optional<adauga::FileStatus> first;
  adauga::CopyOutcome appended;
  if (appending && reading) {
    first = adauga::status_of(nume1);
    appended = copy_nonblank(*f2.rdbuf(), *f1.rdbuf(), ch, append_limit(first, nume2),
                             first ? first->size : 0);
    if (appended.read_error != 0) cannot_read(diagnostics, nume2, appended.read_error);
    if (appended.write_error != 0) cannot_write(diagnostics, nume1, appended.write_error);
  }
  errno = 0;
  f1.close();
  if (appending && f1.fail() && appended.write_error == 0) {
    appended.write_error = errno != 0 ? errno : EIO;
    cannot_write(diagnostics, nume1, appended.write_error);
  }
  if (first && !appended.complete()) undo_append(diagnostics, nume1, *first, appended);
  f2.close();

  // A first file that could not be opened for appending has been reported already; whatever
  // else goes wrong with it follows from that.
  if (adauga::open_file(f3, nume1, std::ios::in)) {
    const auto outcome = copy_nonblank(*f3.rdbuf(), out.buffer(), ch);
    if (outcome.read_error != 0 && appending) cannot_read(diagnostics, nume1, outcome.read_error);
    if (outcome.write_error != 0) out.fail(outcome.write_error);
  } else if (appending) {
    cannot_open(diagnostics, nume1, "citire", errno);
  }
  f3.close();

  out.flush();
  return diagnostics.any() ? 1 : 0;
}
