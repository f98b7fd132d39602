// The line at a terminal that shows how far a long append has come.

#include "app/progress_line.hpp"

#include <algorithm>

#include "app/messages.hpp"

namespace adauga {

namespace {

using namespace std::chrono_literals;

// A short append never shows the line; a slow one shows it soon enough to be told from a stuck one.
constexpr auto first_drawing_after = 1s;
constexpr auto drawing_interval = 250ms;
constexpr auto rate_window = 3s;
constexpr auto idle_after = 3s;

// One decimal, cut rather than rounded, so that nothing is shown as more than it is.
std::string amount(std::uintmax_t bytes) {
  constexpr std::uintmax_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  const std::uintmax_t unit = bytes < mib ? kib : bytes < 10 * gib ? mib : gib;
  const char* name = unit == kib ? " KiB" : unit == mib ? " MiB" : " GiB";
  const std::uintmax_t tenths = bytes % unit * 10 / unit;
  return std::to_string(bytes / unit) + ',' + std::to_string(tenths) + name;
}

std::string duration(std::uint64_t seconds) {
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
  }
  return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// A byte that goes on a letter begun before it takes no column of its own.
bool continues(const std::string& text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  return at > 0 && (byte & 0xC0) == 0x80 && static_cast<unsigned char>(text[at - 1]) >= 0x80;
}

std::size_t columns(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++at) count += continues(text, at) ? 0 : 1;
  return count;
}

// Where the letter after the first `count` columns begins.
std::size_t after_columns(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    if (!continues(text, at) && seen++ == count) break;
  }
  return at;
}

// The parts that follow the figure done, in the order they stay while the line narrows: each
// level of `kept` keeps one more of them. The time left and the idle time share their place.
enum Part : int { total, percent, idle, rate, time_left, all };

std::string figures_text(const ProgressFigures& figures, int kept) {
  std::string text = amount(figures.done);
  if (figures.total && kept > total) text += " din " + amount(*figures.total);
  if (figures.total && kept > percent) {
    const std::uintmax_t whole = *figures.total;
    const auto share = whole == 0 ? 100 : std::min<long double>(100.0L * figures.done / whole, 100);
    text += " (" + std::to_string(static_cast<unsigned>(share)) + "%)";
  }
  if (kept > rate) text += ", " + amount(figures.rate) + "/s";
  if (figures.idle) {
    if (kept > idle) text += ", nimic nou de " + duration(*figures.idle);
  } else if (kept > time_left && figures.total && figures.rate > 0) {
    const std::uintmax_t left = *figures.total - std::min(*figures.total, figures.done);
    text += ", inca " + duration((left + figures.rate / 2) / figures.rate);
  }
  return text;
}

// The least of a name that the line shows: its extension, or its last four columns, behind
// "...", or the whole name where that is no longer.
std::size_t least_kept(const std::string& shown) {
  const std::size_t have = columns(shown);
  const std::size_t dot = shown.rfind('.');
  const std::size_t end = dot != std::string::npos && dot > 0 ? columns(shown.substr(dot)) : 0;
  const std::size_t least = end > 0 && end <= 8 ? end : 4;
  return std::min(have, least);
}

}  // namespace

bool shows_progress(const ErrorTerminal& terminal, bool second_is_terminal) {
  return terminal.terminal && !terminal.output_there && terminal.foreground && terminal.redraws &&
         !second_is_terminal;
}

std::string progress_text(const std::string& name, const ProgressFigures& figures,
                          std::size_t width) {
  const std::string before = "adauga: adaug la \"";
  const std::size_t room = width > 0 ? width - 1 : 0;
  std::string shown = quoted(name);
  shown = shown.substr(1, shown.size() - 2);
  const std::size_t have = columns(shown), least = least_kept(shown);
  for (int kept = all; kept >= 0; --kept) {
    const std::string after = "\": " + figures_text(figures, kept);
    const std::size_t fixed = columns(before) + columns(after);
    // Past the rate's level the name has given way down to its least already, and stays there:
    // a wider line never shows less of the name than a narrower one.
    if ((kept >= rate || have <= least) && fixed + have <= room) return before + shown + after;
    // Once the rate has gone, the name loses its start and keeps its end, behind "...".
    const std::size_t most = kept < rate ? least : have;
    const std::size_t keep = room > fixed + 3 ? std::min(most, room - fixed - 3) : 0;
    if (kept <= rate && have > least && keep >= least) {
      return before + "..." + shown.substr(after_columns(shown, have - keep)) + after;
    }
  }
  return {};
}

ProgressLine::ProgressLine(Stop& stop, const std::string& name, std::optional<std::uintmax_t> total,
                           const File& second)
    : stop_(stop), name_(name), total_(total), second_(second) {
  stop_.tick_while_waiting(this);
}

ProgressLine::~ProgressLine() {
  end();
}

void ProgressLine::read(std::size_t bytes) {
  const Clock::time_point now = Clock::now();
  const std::lock_guard lock(mutex_);
  done_ += bytes;
  if (bytes == 0) return;
  if (!first_byte_) {
    first_byte_ = now;
    samples_.emplace_back(now, 0);
  }
  last_byte_ = now;
  update(now, total_ && done_ >= *total_);
}

void ProgressLine::waiting() noexcept {
  try {
    const std::lock_guard lock(mutex_);
    update(Clock::now(), false);
  } catch (...) {
    // A line that cannot be drawn is only not drawn: the append goes on.
  }
}

void ProgressLine::end() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ == State::ended) return;
    clear();
    state_ = State::ended;
  }
  stop_.tick_while_waiting(nullptr);
}

// The reader's last bytes are drawn at once, so that a line that has been shown ends at 100%.
void ProgressLine::update(Clock::time_point now, bool at_end) {
  if (!first_byte_ || state_ == State::refused || state_ == State::ended) return;
  if (now - *first_byte_ < first_drawing_after) return;
  if (state_ == State::undecided) {
    state_ =
        shows_progress(error_terminal(), second_.is_terminal()) ? State::drawing : State::refused;
    if (state_ == State::refused) return;
  } else if (now - drawn_at_ < drawing_interval && !(at_end && shown_)) {
    return;
  }
  draw(now);
}

void ProgressLine::draw(Clock::time_point now) {
  samples_.emplace_back(now, done_);
  while (samples_.size() > 2 && now - samples_[1].first >= rate_window) samples_.pop_front();
  const auto [since, then] = samples_.front();
  const auto span = std::chrono::duration<double>(now - since).count();
  ProgressFigures figures;
  figures.done = done_;
  figures.total = total_;
  figures.rate =
      span > 0 ? static_cast<std::uintmax_t>(static_cast<double>(done_ - then) / span) : 0;
  if (now - last_byte_ >= idle_after) {
    figures.idle = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(now - last_byte_).count());
  }
  drawn_at_ = now;
  std::string text = progress_text(name_, figures, error_terminal_width());
  if (shown_ && text == drawn_) return;
  draw_error_line(text);
  drawn_ = std::move(text);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  draw_error_line("");
  shown_ = false;
}

}  // namespace adauga
