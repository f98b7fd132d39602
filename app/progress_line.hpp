#pragma once

// The line at a terminal that shows how far a long append has come.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/byte_stream.hpp"
#include "base/stop.hpp"
#include "sys/console.hpp"
#include "sys/file.hpp"

namespace adauga {

// Whether a long append is shown as one line at standard error's terminal, redrawn in place: only
// where a person watches it there and nothing else of the run writes to it meanwhile. A second
// file that is a terminal is typed at, and the line would stand in the middle of what is typed.
bool shows_progress(const ErrorTerminal& terminal, bool second_is_terminal);

struct ProgressFigures {
  std::uintmax_t done = 0;              // bytes read from the second file so far
  std::optional<std::uintmax_t> total;  // what the append will read, where that is known
  std::uintmax_t rate = 0;              // bytes a second, over the last few seconds
  std::optional<std::uint64_t> idle;    // seconds since the last byte, once that is a while
};

// The line as it is drawn, at most `width` - 1 columns, so that the cursor never passes to the
// next line. Where it is too narrow, its parts give way whole, one at a time: the time left, then
// the rate; then the name loses its start down to its extension; then the idle time, the
// percentage and the total. No figure is ever cut: where even the name's extension and the
// figure done do not fit, the line is nothing.
std::string progress_text(const std::string& name, const ProgressFigures& figures,
                          std::size_t width);

// The progress line of one append, from the moment the copy starts until `end`. The copy's reader
// tells it what each read brought, and a wait for input calls it now and then; it draws itself at
// most a few times a second, once a second has passed since the first byte, and only where
// shows_progress, asked then, allows it. The run says no line at once while its copy goes on (the
// display beside it holds its lines until the append is over), so that none can land in the
// middle of this one.
class ProgressLine final : public WaitTicker {
 public:
  ProgressLine(Stop& stop, const std::string& name, std::optional<std::uintmax_t> total,
               const File& second);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void read(std::size_t bytes);
  void waiting() noexcept override;
  // Clears the line for good.
  void end();

 private:
  using Clock = std::chrono::steady_clock;
  enum class State { undecided, drawing, refused, ended };

  void update(Clock::time_point now, bool at_end);
  void draw(Clock::time_point now);
  void clear();

  Stop& stop_;
  const std::string& name_;
  std::optional<std::uintmax_t> total_;
  const File& second_;
  std::mutex mutex_;
  State state_ = State::undecided;
  bool shown_ = false;
  std::uintmax_t done_ = 0;
  std::string drawn_;  // what the line shows while shown_
  std::optional<Clock::time_point> first_byte_;
  Clock::time_point last_byte_{};
  Clock::time_point drawn_at_{};
  // What had come at each drawing of the last few seconds, for the rate.
  std::deque<std::pair<Clock::time_point, std::uintmax_t>> samples_;
};

// A source whose every read is told to a progress line.
class CountedSource final : public ByteSource {
 public:
  CountedSource(ByteSource& source, ProgressLine& progress)
      : source_(source), progress_(progress) {}
  Transfer read(char* data, std::size_t size, const Stop* stop) override {
    const Transfer got = source_.read(data, size, stop);
    progress_.read(got.bytes);
    return got;
  }

 private:
  ByteSource& source_;
  ProgressLine& progress_;
};

}  // namespace adauga
