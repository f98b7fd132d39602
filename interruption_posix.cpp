#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "interruption.hpp"

namespace adauga {

namespace {

constexpr int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> caught{0};
std::atomic<Stop*> watched{nullptr};

extern "C" void on_signal(int number) {
  int none = 0;
  caught.compare_exchange_strong(none, number);
  if (Stop* stop = watched.load()) stop->request();
}

}  // namespace

void ignore_write_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

InterruptionGuard::InterruptionGuard(Stop& stop) {
  watched.store(&stop);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  // No SA_RESTART: a wait for a lock or for input ends, and the run looks at the stop.
  action.sa_flags = 0;
  for (const int number : caught_signals) ::sigaction(number, &action, nullptr);
  active_ = true;
}

bool InterruptionGuard::interrupted() const {
  return caught.load() != 0;
}

void InterruptionGuard::release() {
  if (!active_) return;
  active_ = false;
  for (const int number : caught_signals) ::signal(number, SIG_DFL);
  watched.store(nullptr);
  const int number = caught.load();
  if (number == 0) return;
  // The shell then sees the run as ended by that signal, as it would have been without us.
  ::raise(number);
  _exit(128 + number);
}

}  // namespace adauga
