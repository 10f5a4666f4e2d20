// The command line: the program takes no arguments. --help (or -h) and
// --version are answered; anything else is refused in a line that shows it,
// and nothing starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::vector<std::string> says;  ///< on standard output for 0, standard error otherwise
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
  *out << c.name;
}

/// The number of lines in `text`, each ended by a line feed.
std::size_t line_count(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, AnswersWithoutStarting) {
  const CommandLineCase& c = GetParam();
  TempDir dir;
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\ntarget_dir = drop\n");
  RunResult run = run_to_exit(dir.path(), {}, c.args);
  ASSERT_EQ(run.status.kind, ExitStatus::exited) << describe(run.status);
  EXPECT_EQ(run.status.code, c.status);
  const std::string& said = c.status == 0 ? run.out : run.err;
  const std::string& silent = c.status == 0 ? run.err : run.out;
  EXPECT_EQ(silent, "");
  for (const std::string& text : c.says) EXPECT_NE(said.find(text), std::string::npos) << said;
  if (c.status != 0) {
    EXPECT_EQ(line_count(said), 1u) << said;
  }
  EXPECT_EQ(said.find("Listening on"), std::string::npos) << said;
  EXPECT_FALSE(fs::exists(dir.path() / "drop"));
  EXPECT_FALSE(fs::exists(dir.path() / "upload_server.log"));
}

/// The refusal's words, and `given` as the line shows it.
std::vector<std::string> refusal(std::string given) {
  return {"takes no arguments (given: " + given + ")", "config.ini", "--help"};
}

const std::vector<std::string> help = {"config.ini",  "target_dir = C:\\Temp\\default_uploads",
                                       "port = 8000", "log_file = upload_server.log",
                                       "README",      "127.0.0.1"};

INSTANTIATE_TEST_SUITE_P(
    CommandLine, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"Help", {"--help"}, 0, help}, CommandLineCase{"ShortHelp", {"-h"}, 0, help},
        CommandLineCase{"Version", {"--version"}, 0, {"quillmere " QUILLMERE_VERSION}},
        CommandLineCase{"PortOption", {"-p", "9000"}, 2, refusal("\"-p\" \"9000\"")},
        CommandLineCase{"FolderToServe", {"serve", "."}, 2, refusal("\"serve\" \".\"")},
        CommandLineCase{
            "HelpAndMore", {"--help", "--version"}, 2, refusal("\"--help\" \"--version\"")},
        CommandLineCase{"EmptyArgument", {""}, 2, refusal("\"\"")},
        // A line feed given cannot start a line of its own.
        CommandLineCase{"LineFeed", {"a\nb"}, 2, refusal("\"a\\nb\"")}),
    [](const auto& info) { return std::string(info.param.name); });

// Run from the build folder of a preset, the binary names the README of the
// sources it was built from, not the one a package installs.
TEST(CommandLine, HelpInABuildFolderNamesTheSourcesReadme) {
  const fs::path sources = fs::path(binary_under_test()).parent_path() / ".." / "..";
  if (!fs::exists(sources / "CMakePresets.json")) GTEST_SKIP() << "not a preset's build folder";
  TempDir dir;
  RunResult run = run_to_exit(dir.path(), {}, {"--help"});
  const std::string line = "More in the README: ";
  const std::size_t at = run.out.find(line);
  ASSERT_NE(at, std::string::npos) << run.out;
  std::string named = run.out.substr(at + line.size());
  named = named.substr(0, named.find_first_of("\r\n"));
  if (windows_target()) {
    EXPECT_TRUE(named.ends_with("\\README.md") && named.find(':') == 1) << named;
  } else {
    EXPECT_EQ(named, (sources / "README.md").lexically_normal().string());
  }
}

TEST(CommandLine, VersionIsOneLine) {
  TempDir dir;
  RunResult run = run_to_exit(dir.path(), {}, {"--version"});
  EXPECT_EQ(run.out,
            std::string("quillmere " QUILLMERE_VERSION) + (windows_target() ? "\r\n" : "\n"));
}

}  // namespace
}  // namespace quillmere::test
