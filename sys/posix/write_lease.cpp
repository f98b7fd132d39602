#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "sys/write_lease.hpp"

namespace adauga {

namespace {

// The system tells of another open with SIGIO, whose default action would end the run.
std::atomic<int> leased_fd{-1};
std::atomic<bool> broken{false};
struct sigaction inherited_action;
bool was_blocked = false;

extern "C" void on_lease_break(int) {
  const int saved = errno;
  // Marked broken before it is given up, so that nothing the other program writes once its
  // open returns can come before the mark. Given up at once: that open waits until then.
  broken.store(true);
  if (const int fd = leased_fd.load(); fd >= 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  errno = saved;
}

// A run stopped from its terminal (Ctrl-Z) could not answer a break until it went on, so it
// gives the lease up first; a stop that cannot be caught (SIGSTOP) holds an open up for the
// system's break time. Only those at their default action are caught.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
bool caught_stop[std::size(stop_signals)];

extern "C" void on_stop_request(int number);

void catch_stop(int number) {
  struct sigaction action {};
  action.sa_handler = on_stop_request;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

extern "C" void on_stop_request(int number) {
  const int saved = errno;
  broken.store(true);
  if (const int fd = leased_fd.load(); fd >= 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  // The stop itself, at its default action, and then the handler again for the next one.
  ::signal(number, SIG_DFL);
  ::raise(number);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, number);
  ::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  catch_stop(number);
  errno = saved;
}

void catch_stops() {
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    struct sigaction now {};
    caught_stop[i] = ::sigaction(stop_signals[i], nullptr, &now) == 0 && now.sa_handler == SIG_DFL;
    if (caught_stop[i]) catch_stop(stop_signals[i]);
  }
}

void release_stops() {
  for (std::size_t i = 0; i < std::size(stop_signals); ++i) {
    if (caught_stop[i]) ::signal(stop_signals[i], SIG_DFL);
    caught_stop[i] = false;
  }
}

sigset_t lease_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGIO);
  return set;
}

}  // namespace

void WriteLease::take(const File& file) {
  if (leased_ || leased_fd.load() >= 0) return;
  auto copy = file.duplicate();
  if (!copy) return;
  const int fd = static_cast<int>(copy->native_);
  // The handler is there before the lease, and the signal reaches it however the caller left it
  // blocked: a break that nobody answers would hold the other program up for the system's whole
  // break time.
  struct sigaction action {};
  action.sa_handler = on_lease_break;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGIO, &action, &inherited_action) != 0) return;
  const sigset_t io = lease_signal();
  sigset_t before;
  ::pthread_sigmask(SIG_UNBLOCK, &io, &before);
  was_blocked = sigismember(&before, SIGIO) == 1;
  broken.store(false);
  leased_fd.store(fd);
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
    leased_ = std::move(copy);
    catch_stops();
    return;
  }
  leased_fd.store(-1);
  if (was_blocked) ::pthread_sigmask(SIG_BLOCK, &io, nullptr);
  ::sigaction(SIGIO, &inherited_action, nullptr);
}

bool WriteLease::seen_broken() const {
  return !leased_ || broken.load();
}

bool WriteLease::held() const {
  // A break under way already reads as the lease it is to become.
  return leased_ && !broken.load() &&
         ::fcntl(static_cast<int>(leased_->native_), F_GETLEASE) == F_WRLCK;
}

void WriteLease::release() {
  if (!leased_) return;
  const int fd = leased_fd.exchange(-1);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  release_stops();
  leased_.reset();
  const sigset_t io = lease_signal();
  if (was_blocked) ::pthread_sigmask(SIG_BLOCK, &io, nullptr);
  ::sigaction(SIGIO, &inherited_action, nullptr);
}

}  // namespace adauga
