// The program's blank-dropping kernel, for the floor that filters (floor.c built with FILTERING).

#include <cstddef>

#include "copy/drop_blanks.hpp"

extern "C" std::size_t floor_drop_blanks(const char* in, std::size_t size, char* out) {
  return adauga::drop_blanks(in, size, out);
}
