#include <windows.h>

#include <atomic>

#include "interruption.hpp"

namespace adauga {

namespace {

std::atomic<DWORD> caught{0};
std::atomic<Stop*> watched{nullptr};
// The exit code that Windows gives a console program ended by Ctrl-C.
constexpr UINT control_c_exit = 0xC000013A;

BOOL WINAPI on_control(DWORD event) {
  DWORD none = 0;
  caught.compare_exchange_strong(none, event + 1);
  if (Stop* stop = watched.load()) stop->request();
  // Windows ends the program as soon as this returns from a closed console: wait here until the
  // run has undone its append and ends itself.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void ignore_write_signals() {}

InterruptionGuard::InterruptionGuard(Stop& stop) {
  watched.store(&stop);
  SetConsoleCtrlHandler(on_control, TRUE);
  active_ = true;
}

bool InterruptionGuard::interrupted() const {
  return caught.load() != 0;
}

void InterruptionGuard::release() {
  if (!active_) return;
  active_ = false;
  SetConsoleCtrlHandler(on_control, FALSE);
  watched.store(nullptr);
  if (caught.load() != 0) ExitProcess(control_c_exit);
}

}  // namespace adauga
