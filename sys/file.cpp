/*
 * A move or a close leaves `closed` behind in native_, so that closing or destroying the emptied
 * object does nothing more.
 */
#include "sys/file.hpp"

namespace adauga {

File::~File() {
  SystemError ignored = 0;
  close(ignored);
}

File::File(File&& other) noexcept
    : native_(other.native_),
      owned_(other.owned_),
      readable_(other.readable_),
      state_(other.state_) {
  other.native_ = closed;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    SystemError ignored = 0;
    close(ignored);
    native_ = other.native_;
    owned_ = other.owned_;
    readable_ = other.readable_;
    state_ = other.state_;
    other.native_ = closed;
  }
  return *this;
}

bool File::refused(const std::string& name, SystemError& error) {
  if (name.find('\0') == std::string::npos) return false;
  error = invalid_name_error();
  return true;
}

bool File::close(SystemError& error) {
  if (native_ == closed) return true;
  const Native native = native_;
  // Emptied before the system is asked: after a failed close the destructor must not try again, as
  // the number may by then belong to another file.
  native_ = closed;
  return !owned_ || close_native(native, error);
}

}  // namespace adauga
