#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace adauga::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

enum class StandardOutputKind { file, full_device, closed_pipe };

struct Launch {
  std::string input;                   // all of standard input
  std::vector<std::string> arguments;  // given after the program's command
  StandardOutputKind output = StandardOutputKind::file;
  bool unprivileged = false;                     // run as the user nobody
  std::optional<unsigned long> file_size_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
};

struct Finished {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// The command that starts the program: ADAUGA_COMMAND from the environment split at spaces
// (such as "wine /path/adauga.exe"), or else the program that this build made.
std::vector<std::string> program_command();
bool custom_command();

// Runs the program with `folder` as its working folder.
Finished run_program(const std::filesystem::path& folder, const Launch& launch);

// Whether run_program can run a case as a user without root rights.
bool can_run_unprivileged();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& content);

}  // namespace adauga::testing
