#include <windows.h>

#include "sys/interruption.hpp"

#include "sys/console.hpp"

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

// A window of the run's own waits for Enter here too, so that the undo's line can be read. A
// closed window, a logoff and a shutdown cannot wait; a second Ctrl-C, now at its default again,
// closes the window at once.
void end_as_interrupted(long what) {
  const DWORD event = static_cast<DWORD>(what - 1);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) keep_own_window_open();
  ExitProcess(control_c_exit);
}

}  // namespace adauga
