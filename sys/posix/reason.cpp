#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sys/reason.hpp"

namespace adauga {

namespace {

// Whether the user reads Romanian, as gettext would decide: the first of LC_ALL, LC_MESSAGES and
// LANG that is set and not empty, or LANGUAGE's first choice where that locale is not C or POSIX.
bool reads_romanian() {
  const auto romanian = [](const char* name) {
    return std::strncmp(name, "ro", 2) == 0 && std::strchr("_.@:", name[2]) != nullptr;
  };
  const char* chosen = nullptr;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  const bool classic = chosen == nullptr || std::strcmp(chosen, "POSIX") == 0 ||
                       std::strcmp(chosen, "C") == 0 || std::strncmp(chosen, "C.", 2) == 0;
  if (classic) return false;
  const char* language = std::getenv("LANGUAGE");
  return romanian(language != nullptr && *language != '\0' ? language : chosen);
}

// The program's own Romanian for the failures it can meet, where the C library has none.
struct OwnText {
  int error;
  const char* text;
};

constexpr OwnText in_romanian[] = {
    {ENOENT, "Nu exista acest fisier sau director"},
    {EACCES, "Permisiune refuzata"},
    {EPERM, "Operatie nepermisa"},
    {EISDIR, "Este un director"},
    {ENOTDIR, "Nu este un director"},
    {ENOSPC, "Nu mai este spatiu pe dispozitiv"},
    {EDQUOT, "Cota de disc a fost depasita"},
    {EFBIG, "Fisier prea mare"},
    {EROFS, "Sistem de fisiere doar pentru citire"},
    {EIO, "Eroare de intrare/iesire"},
    {EMFILE, "Prea multe fisiere deschise"},
    {ENFILE, "Prea multe fisiere deschise in sistem"},
    {ENAMETOOLONG, "Nume de fisier prea lung"},
    {ELOOP, "Prea multe niveluri de legaturi simbolice"},
    {EMLINK, "Prea multe legaturi"},
    {EINVAL, "Argument nevalid"},
    {EPIPE, "Conducta intrerupta"},
    {ENOMEM, "Nu se poate aloca memorie"},
    {EINTR, "Apel de sistem intrerupt"},
    {EBUSY, "Dispozitiv sau resursa ocupata"},
    {EBADF, "Descriptor de fisier gresit"},
    {ENXIO, "Nu exista acest dispozitiv sau adresa"},
    {EEXIST, "Fisierul exista deja"},
    {ETXTBSY, "Fisier executabil ocupat"},
};

}  // namespace

std::string reason(SystemError error) {
  // The user's language through a locale of its own: the program's own locale, and so its
  // blanks, stay the classic one.
  static const locale_t user = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", locale_t{});
  static const locale_t classic = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  static const bool romanian = reads_romanian();
  const int code = static_cast<int>(error != 0 ? error : EIO);
  std::string text = user != locale_t{} ? ::strerror_l(code, user) : std::strerror(code);
  const bool untranslated = classic == locale_t{} || text == ::strerror_l(code, classic);
  if (romanian && untranslated) {
    for (const OwnText& own : in_romanian) {
      if (own.error == code) return own.text;
    }
  }
  return text;
}

SystemError invalid_name_error() {
  return EINVAL;
}

SystemError no_memory_error() {
  return ENOMEM;
}

bool means_disk_full(SystemError error) {
  return error == ENOSPC || error == EDQUOT;
}

}  // namespace adauga
