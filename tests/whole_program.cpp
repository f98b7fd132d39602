#include "whole_program.hpp"

namespace adauga::testing {

TEST_P(CliTest, Run) {
  const CliCase& c = GetParam();
  const ::testing::ScopedTrace row(c.table.file_name(), static_cast<int>(c.table.line()),
                                   "the table that holds the row " + c.name);
  if (c.windows_only && !target_is_windows()) GTEST_SKIP() << "a case for the Windows build";
  if (c.posix_only && target_is_windows()) GTEST_SKIP() << c.posix_only;
  if (c.unsanitized && sanitized())
    GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own";
  if (c.launch.unprivileged && !can_run_unprivileged()) {
    GTEST_SKIP() << "needs a user without root rights, and the emulator's prefix is root's";
  }
  TemporaryFolder folder;
  for (const auto& [name, content] : c.before) write_file(folder.path() / name, content.str());
  if (c.setup) c.setup(folder.path());
  if (c.launch.unprivileged) fs::permissions(folder.path(), fs::perms::all);

  // {FOLDER} stands for the case's folder as Windows names it, on the drive that Wine gives to /.
  Launch launch = c.launch;
  if (const auto at = launch.input.str().find("{FOLDER}"); at != std::string::npos) {
    std::string windows_path = "Z:" + folder.path().string();
    std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
    std::string input = launch.input.str();
    input.replace(at, 8, windows_path);
    launch.input = input;
  }
  const Finished finished = run_program(folder.path(), launch);

  EXPECT_EQ(finished.status, c.status);
  EXPECT_TRUE(finished.out == c.out.str()) << "standard output differs: " << finished.out.size()
                                           << " bytes, expected " << c.out.str().size() << "\n"
                                           << finished.out.substr(0, 200);
  const std::string& err = target_is_windows() && c.err_on_windows ? *c.err_on_windows : c.err;
  EXPECT_TRUE(std::regex_match(finished.err, expected_pattern(err)))
      << "standard error: " << finished.err << "\nexpected: " << err;
  const FoundFiles after = files_in(folder.path());
  EXPECT_EQ(after.size(), c.after.size());
  for (const auto& [name, content] : c.after) {
    const auto found = after.find(name);
    ASSERT_NE(found, after.end()) << name << " is missing";
    EXPECT_TRUE(found->second == content.str())
        << name << " holds " << found->second.size() << " bytes, expected " << content.str().size();
  }
}

}  // namespace adauga::testing
