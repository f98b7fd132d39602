// Standard output as the run writes it: every byte counted, the first failure said.

#include "app/standard_output.hpp"

#include "sys/console.hpp"

namespace adauga {

void StandardOutput::show(std::string_view text) {
  write(text.data(), text.size(), nullptr);
}

Transfer StandardOutput::write(const char* data, std::size_t size, const Stop* stop) {
  if (failed()) return {.error = error_};
  const Transfer put = file_.write(data, size, stop);
  written_ += put.bytes;
  if (put.bytes > 0) output_written();
  if (put.error != 0) {
    error_ = put.error;
    cannot_write_output(*diagnostics_, put.error);
  }
  return put;
}

std::optional<Transfer> StandardOutput::send(File& source, std::size_t size,
                                             std::uintmax_t offset) {
  const auto sent = source.send_at(file_, size, offset);
  if (sent) written_ += sent->bytes;
  return sent;
}

void StandardOutput::end() {
  SystemError error = 0;
  if (failed() || file_.end_text(error)) return;
  error_ = error;
  cannot_write_output(*diagnostics_, error);
}

}  // namespace adauga
