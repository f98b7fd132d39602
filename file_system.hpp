#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace adauga {

struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t file = 0;  // the file's number on its device
  std::uintmax_t size = 0;
  bool regular = false;
};

// What the named file is now, or nothing when it cannot be looked at.
std::optional<FileStatus> status_of(const std::string& name);

// Whether two looks found one and the same file, whatever names led to it.
bool same_file(const FileStatus& a, const FileStatus& b);

// Cuts the named file back to `size` bytes. On failure errno holds the reason.
bool truncate_file(const std::string& name, std::uintmax_t size);

// Opens stream on the named file in binary mode. On failure errno holds the reason.
bool open_file(std::fstream& stream, const std::string& name, std::ios::openmode mode);

}  // namespace adauga
