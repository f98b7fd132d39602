// How the text rule reads real text: counts of misread units over Romanian pages and over the stems
// of hunspell dictionaries, for docs/design.md.
//
//   text_readings PAGE... [--dictionaries DIC...]
//
// Each PAGE, once however often it is named, is a Romanian text in UTF-8 (such as the Romanian man
// pages, unpacked). It is read whole and in units of 4 and 64 KiB, as written and in capitals, with
// its blanks kept (as the first file's text is weighed) and dropped (as a display decides from what
// it shows alone), in UTF-8, in 852 and in 1250 with cedillas for ș ț. A unit misreads where UTF-8
// is taken for a code page, or a code page for UTF-8. Each DIC's stems, as written, in Title case
// and in capitals, in UTF-8, count where they are taken for a code page, alone and as a word of a
// Romanian sentence.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/text_reading.hpp"
#include "tests/test_text.hpp"
#include "tests/text_forms.hpp"

namespace {

using adauga::TextReading;
using adauga::testing::past_ascii;
using adauga::testing::without_blanks;

struct Count {
  std::size_t units = 0, misread = 0;
};

// Reads `text` in units of `unit` bytes (0: whole), each cut before a sequence its end cuts.
void count_units(const std::string& text, std::size_t unit, TextReading meant, Count& count) {
  if (unit == 0) unit = text.size();
  for (std::size_t at = 0; at < text.size();) {
    std::string_view piece = std::string_view(text).substr(at, unit);
    if (at + piece.size() < text.size()) piece = piece.substr(0, adauga::cut_sequence_at(piece));
    if (piece.empty()) piece = std::string_view(text).substr(at, unit);
    at += piece.size();
    const TextReading got = adauga::reading_of(piece);
    if (got == TextReading::ascii) continue;
    ++count.units;
    if (got != meant) ++count.misread;
  }
}

void pages(const std::vector<std::string>& names) {
  adauga::testing::Cases cases;
  adauga::testing::Converter in_852("CP852"), in_1250("CP1250");
  std::map<std::string, Count> counts;
  for (const std::string& name : names) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream read;
    read << file.rdbuf();
    const std::string page = read.str();
    for (const auto& [form, text] : {std::pair<const char*, std::string>{"as written", page},
                                     {"capitals", cases.capitals(page)}}) {
      for (const bool kept : {true, false}) {
        const std::string blanks = kept ? text : without_blanks(text);
        const std::string cedillas = adauga::testing::with_cedillas(blanks);
        const std::pair<const char*, std::string> encodings[] = {
            {"UTF-8", blanks}, {"852", in_852(cedillas)}, {"1250", in_1250(cedillas)}};
        for (const auto& [encoding, bytes] : encodings) {
          if (bytes.empty()) continue;  // a letter the code page lacks
          const TextReading meant = bytes == blanks ? TextReading::utf8 : TextReading::code_page;
          for (const std::size_t unit : {std::size_t{4096}, std::size_t{65536}, std::size_t{0}}) {
            const std::string how = std::string(form) + ", blanks " + (kept ? "kept" : "dropped") +
                                    ", " + encoding + ", " +
                                    (unit == 0 ? "whole" : std::to_string(unit / 1024) + " KiB");
            count_units(bytes, unit, meant, counts[how]);
          }
        }
      }
    }
  }
  std::printf("| pages: form, blanks, encoding, unit | units | misread |\n|---|---|---|\n");
  for (const auto& [how, count] : counts) {
    std::printf("| %s | %zu | %zu |\n", how.c_str(), count.units, count.misread);
  }
}

void dictionaries(const std::vector<std::string>& names) {
  adauga::testing::Cases cases;
  const std::string before = "Notițe: factorul ", after = " crește în inflamație.";
  std::printf("\n| dictionary | stems | as written | Title case | capitals | in a sentence |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const std::string& name : names) {
    const std::set<std::string> stems = adauga::testing::dictionary_stems(name);
    std::size_t counted = 0, in_sentence = 0, misread[3] = {};
    std::string first[4];
    for (const std::string& stem : stems) {
      if (!past_ascii(stem)) continue;
      ++counted;
      const std::string forms[3] = {stem, cases.title(stem), cases.capitals(stem)};
      for (int f = 0; f < 3; ++f) {
        if (adauga::reading_of(forms[f]) == TextReading::code_page && misread[f]++ == 0) {
          first[f] = forms[f];
        }
        if (adauga::reading_of(before + forms[f] + after) == TextReading::code_page &&
            in_sentence++ == 0) {
          first[3] = forms[f];
        }
      }
    }
    std::printf("| %s | %zu | %zu %s | %zu %s | %zu %s | %zu %s |\n", name.c_str(), counted,
                misread[0], first[0].c_str(), misread[1], first[1].c_str(), misread[2],
                first[2].c_str(), in_sentence, first[3].c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> page_names, dictionary_names;
  bool dics = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dictionaries") {
      dics = true;
    } else if (dics) {
      dictionary_names.push_back(arg);
    } else if (std::find(page_names.begin(), page_names.end(), arg) == page_names.end()) {
      page_names.push_back(arg);  // the first page may be named again among all of them
    }
  }
  if (page_names.empty()) {
    std::fprintf(stderr, "usage: text_readings PAGE... [--dictionaries DIC...]\n");
    return 2;
  }
  pages(page_names);
  dictionaries(dictionary_names);
  return 0;
}
