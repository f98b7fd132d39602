#include <signal.h>
#include <unistd.h>

#include "sys/interruption.hpp"

namespace adauga {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void on_signal(int number) {
  note_interruption(number);
}

}  // namespace

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

void catch_interruptions() {
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  // No SA_RESTART: a wait for a lock or for input ends, and the run looks at the stop.
  action.sa_flags = 0;
  for (const int number : caught_signals) ::sigaction(number, &action, nullptr);
}

void release_interruptions() {
  for (const int number : caught_signals) ::signal(number, SIG_DFL);
}

void end_as_interrupted(long what) {
  // The shell then sees the run as ended by that signal, as it would have been without us.
  const auto number = static_cast<int>(what);
  ::raise(number);
  _exit(128 + number);
}

}  // namespace adauga
