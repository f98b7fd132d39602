#include <windows.h>

#include "sys/interruption.hpp"

namespace adauga {

namespace {

// The exit code that Windows gives a console program ended by Ctrl-C.
constexpr UINT control_c_exit = 0xC000013A;

BOOL WINAPI on_control(DWORD event) {
  note_interruption(static_cast<long>(event) + 1);
  // Windows ends the program as soon as this returns from a closed console: wait here until the
  // run has undone its append and ends itself.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void ignore_write_signals() {}

void catch_interruptions() {
  SetConsoleCtrlHandler(on_control, TRUE);
}

void release_interruptions() {
  SetConsoleCtrlHandler(on_control, FALSE);
}

void end_as_interrupted(long) {
  ExitProcess(control_c_exit);
}

}  // namespace adauga
