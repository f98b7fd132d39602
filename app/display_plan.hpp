#pragma once

// How the run shows the first file, decided from the facts alone: after the append, or beside it.

#include <cstdint>
#include <optional>

#include "sys/file.hpp"

namespace adauga {

// How a run shows the first file.
enum class Showing {
  after_append,     // the whole display waits for the append: the plain order
  old_part_beside,  // the old part on a thread of its own while the append runs, the rest after
  following,        // the old part, and then each stretch of the append as it lands
};

struct DisplayPlan {
  Showing showing = Showing::after_append;
  // Whether standard output can have what the display showed cut back off it again, should the
  // append be undone or the display meet a surprise.
  bool can_withdraw = false;
  std::uintmax_t output_start = 0;  // standard output's length then, where a cut goes back to
  FileIdentity output_identity;     // which file a cut must find standard output still to be
};

// Everything the decision looks at, gathered once before the append's first block.
struct DisplayFacts {
  FileInfo first;  // the first file as the append found it
  bool first_readable = false;
  bool first_known_not_to_alias = false;
  FileInfo second;
  bool same_file = false;  // the second file is the first
  // Standard output: nothing where the files alone rule out a display beside the append, or where
  // the system could not tell. Its questions are asked only of a regular file.
  std::optional<FileInfo> output;
  bool output_known_not_to_alias = false;
  std::optional<std::uintmax_t> output_room;
  std::optional<std::uintmax_t> output_position;
  bool output_may_cut_back = false;
  std::optional<FileIdentity> error_identity;  // standard error's, where the system tells it
};

// Below this a thread beside the append costs more than it gives back.
inline constexpr std::uintmax_t display_beside_from = 8 << 20;
// Room to spare on standard output's file system beyond the display and the append, for what
// the file system itself takes and for other writers meanwhile.
inline constexpr std::uintmax_t display_room_margin = 64 << 20;

// Whether the display's question of standard output are worth asking: only a large regular
// second file, appended to another regular file that can be read back, can be shown beside.
bool may_show_beside(const FileInfo& first, bool first_readable, const FileInfo& second,
                     bool same_file);

// The one decision, made from the facts alone.
DisplayPlan plan_display(const DisplayFacts& facts);

}  // namespace adauga
