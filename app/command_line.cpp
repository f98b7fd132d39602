// What the program's arguments ask for: a run, the usage or the version.

#include "app/command_line.hpp"

#include <string_view>

namespace adauga {

Asked asked_for(int argc, const char* const* argv) {
  // The count is tested first, so argv[1] is read only when argc is at least 2; a null there must
  // not reach string_view, which would measure its length.
  if (argc < 2 || argv[1] == nullptr) return Asked::run;
  const std::string_view first = argv[1];
  if (first == "--help") return Asked::help;
  if (first == "--version") return Asked::version;
#ifdef _WIN32
  if (first == "/?") return Asked::help;
#endif
  return Asked::run;
}

std::string usage_text() {
  // Adjacent literals join into one string across the #ifdef lines, so both closing branches must
  // end with the semicolon.
  return "Utilizare: adauga\n"
         "Cere numele a doua fisiere, adauga la sfarsitul primului fiecare octet fara\n"
         "blanc din al doilea (creand primul fisier daca lipseste), apoi afiseaza fiecare\n"
         "octet fara blanc din primul fisier. Blancuri sunt spatiul, tab-ul, sfarsitul de\n"
         "rand, tab-ul vertical, salt de pagina si intoarcerea de car.\n"
         "\n"
         "  Nume fisier 1: fisierul la care se adauga si care se afiseaza\n"
         "  Nume fisier 2: fisierul care se adauga\n"
         "\n"
         "Numele se citesc de la intrarea standard, amandoua pot sta pe acelasi rand:\n"
#ifdef _WIN32
         "  echo jurnal.txt azi.txt | adauga\n"
#else
         "  printf 'jurnal.txt azi.txt\\n' | adauga\n"
#endif
         "O adaugare esuata sau intrerupta este anulata.\n"
         "\n"
         "Starea la iesire: 0 daca totul a mers, 1 daca ceva a esuat; o rulare\n"
#ifdef _WIN32
         "intrerupta cu Ctrl+C se incheie cu codul 0xC000013A.\n"
         "Mai multe in CITESTE.txt, langa adauga.exe.\n";
#else
         "intrerupta se incheie prin semnalul care a intrerupt-o (128 + numarul lui).\n"
         "Mai multe in manual: man adauga (in romana: man -L ro adauga).\n";
#endif
}

std::string version_text() {
  // ADAUGA_VERSION must expand to a string literal, or this joining does not compile.
  return "adauga " ADAUGA_VERSION
         "\n"
         "Copyright (C) 2026 dezvoltatorii adauga\n";
}

}  // namespace adauga
