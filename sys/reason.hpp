#pragma once

#include <string>

#include "base/byte_stream.hpp"

namespace adauga {

// The system's own text for a failure, in the user's language where the system has it.
std::string reason(SystemError error);

// The system's failure for a name it cannot take, such as one with a NUL byte in it.
SystemError invalid_name_error();

// The system's failure for memory that cannot be had.
SystemError no_memory_error();

// Whether a failed write found the disk, or the user's share of it, full.
bool means_disk_full(SystemError error);

}  // namespace adauga
