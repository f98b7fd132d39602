#include "process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace adauga::testing {

namespace {

constexpr uid_t nobody = 65534;

[[noreturn]] void fail_system(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// In the child, between fork and exec: only async-signal-safe calls, and _exit on failure.
[[noreturn]] void start_child(const std::filesystem::path& folder, const Launch& launch, int input,
                              int output, int error, char* const* argv) {
  if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(error, STDERR_FILENO) < 0)
    _exit(126);
  if (launch.file_size_limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{*launch.file_size_limit, *launch.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (launch.unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
    _exit(126);
  if (chdir(folder.c_str()) != 0) _exit(126);
  execvp(argv[0], argv);
  _exit(127);
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "adauga-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail_system("mkdtemp");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> program_command() {
  const char* custom = std::getenv("ADAUGA_COMMAND");
  if (custom == nullptr || *custom == '\0') return {ADAUGA_PROGRAM};
  std::vector<std::string> words;
  std::istringstream split(custom);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

bool custom_command() {
  const char* custom = std::getenv("ADAUGA_COMMAND");
  return custom != nullptr && *custom != '\0';
}

bool can_run_unprivileged() {
  return geteuid() != 0 || !custom_command();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

Finished run_program(const std::filesystem::path& folder, const Launch& launch) {
  // The standard streams live beside the working folder, so that they are not among its files.
  TemporaryFolder streams;
  const auto in_path = streams.path() / "in";
  const auto out_path = streams.path() / "out";
  const auto err_path = streams.path() / "err";
  write_file(in_path, launch.input);

  std::vector<std::string> words = program_command();
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int input = open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int error = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int output = -1;
  switch (launch.output) {
    case StandardOutputKind::file:
      output = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      break;
    case StandardOutputKind::full_device:
      output = open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
    case StandardOutputKind::closed_pipe: {
      int ends[2];
      if (pipe2(ends, O_CLOEXEC) != 0) fail_system("pipe");
      close(ends[0]);  // nobody will ever read what the program writes
      output = ends[1];
      break;
    }
  }
  if (input < 0 || output < 0 || error < 0) fail_system("open the standard streams");

  const pid_t child = fork();
  if (child < 0) fail_system("fork");
  if (child == 0) start_child(folder, launch, input, output, error, argv.data());
  close(input);
  close(output);
  close(error);

  // A run that never ends (one reading its own output, say) is ended rather than left to fill
  // the disk.
  int wait_status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    const pid_t done = waitpid(child, &wait_status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) fail_system("waitpid");
    if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(done == 0 ? 2 : 0));
  }
  Finished finished;
  finished.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  if (launch.output == StandardOutputKind::file) finished.out = read_file(out_path);
  finished.err = read_file(err_path);
  return finished;
}

}  // namespace adauga::testing
