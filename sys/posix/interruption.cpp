#include <signal.h>
#include <unistd.h>

#include <iterator>

#include "sys/interruption.hpp"

namespace adauga {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Each signal's disposition as the run found it: one that the caller ignored, as nohup and a
// shell's background jobs do, stays ignored, and each is given back exactly as it was.
struct sigaction inherited[std::size(caught_signals)];
bool saved = false;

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
  // No SA_RESTART: a write that blocks until its reader takes more, as standard output's to a full
  // pipe or a held terminal, ends at the signal, and the run looks at the stop. (Waits for input
  // watch the stop itself; the wait for another run's lock gives the signals back meanwhile.)
  action.sa_flags = 0;
  // One call for each: the one that sets ours reads theirs too, and one that the caller ignored
  // is given back at once. The C library fills in what the call read only after it returns, so
  // the signals are held back meanwhile: an ignored one sent in between never reaches the
  // handler, and is dropped when it is ignored again. The run has no other thread yet.
  sigset_t held, before;
  sigemptyset(&held);
  for (const int number : caught_signals) sigaddset(&held, number);
  const bool holding = ::sigprocmask(SIG_BLOCK, &held, &before) == 0;
  for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
    ::sigaction(caught_signals[i], &action, &inherited[i]);
    if (inherited[i].sa_handler == SIG_IGN) ::sigaction(caught_signals[i], &inherited[i], nullptr);
  }
  if (holding) ::sigprocmask(SIG_SETMASK, &before, nullptr);
  saved = true;
}

void release_interruptions() {
  if (!saved) return;
  for (std::size_t i = 0; i < std::size(caught_signals); ++i) {
    if (inherited[i].sa_handler != SIG_IGN) ::sigaction(caught_signals[i], &inherited[i], nullptr);
  }
}

void end_as_interrupted(long what) {
  // The shell then sees the run as ended by that signal, as it would have been without us.
  const auto number = static_cast<int>(what);
  ::raise(number);
  _exit(128 + number);
}

}  // namespace adauga
