#include <windows.h>

#include <string>

#include "sys/reason.hpp"
#include "sys/windows/text_encoding.hpp"

namespace adauga {

std::string reason(SystemError error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error != 0 ? error : ERROR_GEN_FAILURE, 0, reinterpret_cast<wchar_t*>(&text), 0,
      nullptr);
  if (length == 0 || text == nullptr) return "eroarea " + std::to_string(error);
  std::wstring message(text, length);
  LocalFree(text);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return utf8_from_wide(message);
}

SystemError invalid_name_error() {
  return ERROR_INVALID_PARAMETER;
}

SystemError no_memory_error() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

bool means_disk_full(SystemError error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

}  // namespace adauga
