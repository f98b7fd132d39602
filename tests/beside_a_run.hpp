#pragma once

// What the cases that act beside a running program share: the program on a thread of its own, a
// FIFO that feeds it, and the states of the run that they wait for.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "process.hpp"
#include "test_text.hpp"

namespace adauga::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits, with a deadline that a loaded machine still meets, for `condition`.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline std::uintmax_t size_of(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : size;
}

// A FIFO in the case's folder, named as the second file, that the test writes to while the
// program reads it: the run waits on it between blocks, which opens a window for whatever the
// test does then.
class Fifo {
 public:
  explicit Fifo(fs::path path) : path_(std::move(path)) {
    if (mkfifo(path_.c_str(), 0666) != 0) throw std::runtime_error("mkfifo");
  }
  ~Fifo() { close(); }

  // For reading too, so that it opens at once, before the program starts: a program that finds
  // no writer reads the end at once, under Wine, whose server opens a FIFO without waiting.
  bool open_for_writing() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    return fd_ >= 0;
  }

  // Writes what the pipe takes now; returns how much.
  std::size_t offer(const std::string& text) {
    const ssize_t put = ::write(fd_, text.data(), text.size());
    return put > 0 ? static_cast<std::size_t>(put) : 0;
  }

  void write_all(const std::string& text) {
    std::size_t at = 0;
    ASSERT_TRUE(eventually([&] {
      at += offer(text.substr(at));
      return at == text.size();
    }));
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

// The program started on its own thread, as a user starts it beside what the test does.
class Background {
 public:
  Background(const fs::path& folder, Launch launch) {
    launch.started = [this](pid_t pid) { pid_ = pid; };
    finished_ =
        std::async(std::launch::async, [folder, launch] { return run_program(folder, launch); });
  }

  bool running() { return finished_.wait_for(0s) != std::future_status::ready; }
  pid_t pid() {
    eventually([&] { return pid_ != 0; });
    return pid_;
  }
  Finished wait() { return finished_.get(); }

 private:
  std::atomic<pid_t> pid_{0};
  std::future<Finished> finished_;
};

// The program under strace with `options` (an injection, say); a build with LeakSanitizer cannot
// end under a tracer with its leak check.
inline Launch traced(Launch launch, const std::vector<std::string>& options) {
  launch.environment.push_back("ASAN_OPTIONS=detect_leaks=0");
  launch.command = {"strace", "-f", "-o", "/dev/null"};
  launch.command.insert(launch.command.end(), options.begin(), options.end());
  for (const auto& word : program_command()) launch.command.push_back(word);
  return launch;
}

// The program that a tracer started, once it is there; 0 where it never came.
inline pid_t traced_child(pid_t tracer) {
  pid_t child = 0;
  eventually([&] {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) +
                           "/children");
    return static_cast<bool>(children >> child);
  });
  return child;
}

// Whether the process is in the system call `number` now, held there by its tracer, say.
inline bool in_call(pid_t pid, long number) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long now = -1;
  return call >> now && now == number;
}

// Cases that work on POSIX names, signals and locks.
inline bool posix_only() {
  return custom_command();
}
#define SKIP_UNDER_AN_EMULATOR(why) \
  if (posix_only()) GTEST_SKIP() << why

inline constexpr const char* wine_signals =
    "a signal reaches the Windows program under Wine only through the processes that start it";

class FirstFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(a, "vechi\n");
    fifo.emplace(folder.path() / "b");
  }

  // Starts the program on a.txt and the FIFO, and waits until it has appended `first`.
  void start(const std::string& first, Launch launch = {}) {
    launch.input = "a.txt b\n";
    ASSERT_TRUE(fifo->open_for_writing());
    program.emplace(folder.path(), launch);
    fifo->write_all(first);
    ASSERT_TRUE(eventually([&] { return size_of(a) >= 6 + without_blanks(first).size(); }));
  }

  // Writes the rest, closes the FIFO and waits for the program to end.
  Finished finish_with(const std::string& rest) {
    fifo->write_all(rest);
    fifo->close();
    return program->wait();
  }

  // Feeds the FIFO, without closing it, until the program ends by itself.
  Finished feed_until_the_end() {
    const std::string more(4096, 'y');
    while (program->running()) {
      fifo->offer(more);
      std::this_thread::sleep_for(1ms);
    }
    return program->wait();
  }

  TemporaryFolder folder;
  const fs::path a = folder.path() / "a.txt";
  std::optional<Fifo> fifo;
  std::optional<Background> program;
};

// Stops the process (SIGSTOP) and waits until each of its threads has stopped, so that no call
// of its is still under way, such as a write that lands after the file was looked at.
inline bool hold_still(pid_t pid) {
  if (kill(pid, SIGSTOP) != 0) return false;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  return eventually([&] {
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;  // a thread that has just ended
      const auto state = line.rfind(')');
      if (state == std::string::npos || state + 2 >= line.size()) return false;
      // Stopped, or ended.
      if (std::string_view("TtZX").find(line[state + 2]) == std::string_view::npos) return false;
    }
    return true;
  });
}

// Whether the process waits for a lock that another holds, as /proc/locks tells.
inline bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string waiter = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(waiter) != std::string::npos) return true;
  }
  return false;
}

// Whether the process holds a lock, as /proc/locks tells.
inline bool holds_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string holder = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") == std::string::npos && line.find(holder) != std::string::npos) return true;
  }
  return false;
}

// Whether the run waits for a reader of a FIFO as its first file: it tries to open it for
// writing every few milliseconds, and sleeps in between, as it does nowhere else.
inline bool waits_for_a_fifo_reader(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  return std::getline(wchan, where) && where == "hrtimer_nanosleep";
}

}  // namespace adauga::testing
