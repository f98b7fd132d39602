/*
 * Carries error lines and standard output: a failed write becomes a line in the current
 * Diagnostics, which either prints it at once or holds it until pass_on hands it over.
 */
#include "console.hpp"

namespace adauga {

std::string quoted(const std::string& name) {
  std::string text = "\"";
  for (const char c : name) {
    if (c == '\0') {
      text += "\\0";
    } else {
      text.push_back(c);
    }
  }
  return text + '"';
}

void Diagnostics::error(std::string_view line) {
  any_ = true;
  if (mode_ == held) {
    lines_.emplace_back(line);
    return;
  }
  std::string text = "adauga: ";
  text.append(line);
  text.push_back('\n');
  write_error_line(text);
}

void Diagnostics::pass_on(Diagnostics& later) {
  // If `later` holds lines too, they wait again there; any() stays true here.
  for (const std::string& line : lines_) later.error(line);
  lines_.clear();
}

void StandardOutput::show(std::string_view text) {
  write(text.data(), text.size(), nullptr);
}

Transfer StandardOutput::write(const char* data, std::size_t size, const Stop* stop) {
  // Error 0 here does not mean success: callers check failed() or the byte count.
  if (failed_) return {.error = 0};
  const Transfer put = file_.write(data, size, stop);
  if (put.error != 0) {
    failed_ = true;
    diagnostics_->error("eroare la scrierea la iesirea standard: " + reason(put.error));
  }
  return put;
}

}  // namespace adauga
