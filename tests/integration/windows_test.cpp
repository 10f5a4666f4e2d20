// What only the Windows build does, run against quillmere.exe under Wine: the
// event log in the ANSI code page (two of them), names Windows refuses, and
// stored-file paths that mean something else on Windows. Skipped when the
// Linux build is under test.
#include <gtest/gtest.h>
#include <locale.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/http_client.hpp"
#include "support/pages.hpp"
#include "support/server_process.hpp"
#include "support/target.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

// None of the tests that read this file set log_file, so the name is the server's default, looked
// for in the folder the server runs in.
constexpr const char* log_name = "upload_server.log";
// "Ж" (in code page 1251, not in 1252) and "é" (in 1252, not in 1251).
constexpr const char* zhe = "\xD0\x96";
constexpr const char* e_acute = "\xC3\xA9";

// Each part's content is "content of " (11 bytes) and its own name, so a stored file tells which
// upload wrote it, and its size is 11 plus the name's length in UTF-8 bytes. Parts keep the order
// of `names`, which the checks on reports and log records rely on.
std::string upload_of(const std::vector<std::string>& names) {
  std::vector<FormPart> parts;
  for (const std::string& name : names)
    parts.push_back(untyped_file_part(name, "content of " + name));
  return form_post(parts);
}

/// The records of the log after the start record, timestamps cut off.
std::vector<std::string> records_after_start(const std::string& log) {
  std::vector<std::string> records;
  for (const std::string& line : log_lines(log)) {
    // A timestamp such as "2024-01-31 12:00:00,000" takes 23 characters and the space after it one
    // more, hence 24. The length check also keeps substr from throwing on a shorter line.
    if (line.size() > 24 && line.find("Server starting.") == std::string::npos) {
      records.push_back(line.substr(24));
    }
  }
  return records;
}

/// True when the C library knows the locale `name` (Wine takes its ANSI code
/// page from it).
bool has_locale(const char* name) {
  // newlocale builds a separate locale object and leaves the process's current locale alone. It
  // returns null when a category cannot be loaded; otherwise the object has to be freed here.
  locale_t locale = ::newlocale(LC_ALL_MASK, name, nullptr);
  if (locale == nullptr) return false;
  ::freelocale(locale);
  return true;
}

/// A folder at the root of the Wine prefix's drive C, named `stem` and this
/// process's id, removed with what it holds at the end of the test.
struct DriveCFolder {
  // Nothing is created here: the path is only worked out, and the server under test makes the
  // folder. WINEPREFIX must be set, since a null pointer cannot become a path; the tests assert
  // that before they construct one. The process id keeps test runs at the same time apart.
  explicit DriveCFolder(const std::string& stem)
      : name(stem + "-" + std::to_string(::getpid())),
        path(fs::path(std::getenv("WINEPREFIX")) / "drive_c" / name) {}
  ~DriveCFolder() {
    // The overload that takes an error code reports a failed removal instead of throwing, and an
    // exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  // A copy would remove the same folder a second time, and the first of the two to go would take
  // it from the other.
  DriveCFolder(const DriveCFolder&) = delete;
  DriveCFolder& operator=(const DriveCFolder&) = delete;

  // Has to stay declared before `path`: members are initialized in order of declaration, and the
  // initializer of `path` reads this one.
  std::string name;  ///< its name in the root of drive C
  fs::path path;     ///< where Linux finds it
};

// Holds no server of its own, because the tests need different settings, environments and folders
// in place before the start; each starts what it needs.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies may take Windows paths and
    // messages for granted.
    if (!windows_target()) GTEST_SKIP() << "the Windows build is not under test";
  }
};

TEST_F(WindowsTest, LogIsWrittenInCodePage1252WithEscapesAndCrLf) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  const std::string name = std::string(zhe) + "-" + e_acute + ".txt";
  Connection connection(server.port());
  Response r = connection.exchange(upload_of({name}));
  EXPECT_EQ(r.body, upload_report_page(
                        {"SUCCESS: " + name + arrow + "drop\\" + name + " (from 127.0.0.1)"}));
  // Byte for byte: "é" is 0xE9 in 1252, "Ж" and the arrow are escaped.
  EXPECT_EQ(
      records_after_start(read_file(server.dir() / log_name)),
      std::vector<std::string>{
          "[INFO] SUCCESS: \\u0416-\xE9.txt \\u2192 drop\\\\u0416-\xE9.txt (from 127.0.0.1)"});
  EXPECT_EQ(read_file(server.dir() / "drop" / name), "content of " + name);
  // The path is the name's UTF-8 bytes, percent-encoded: %D0%96 is "Ж" and %C3%A9 is "é". The code
  // page touches the log, not the URLs or the pages.
  EXPECT_EQ(get(server.port(), "/uploads/%D0%96-%C3%A9.txt").body, "content of " + name);
  // The name takes 9 bytes in UTF-8 (2 + 1 + 2 + 4), so the page must say 20 bytes: 11 for
  // "content of " and 9 for the name.
  EXPECT_EQ(get(server.port(), "/report").body,
            inventory_page({name + " (" + std::to_string(11 + name.size()) + " bytes)" + arrow +
                            "drop\\" + name}));
}

TEST_F(WindowsTest, ASecondCodePageReadsTheSettingsAndWritesTheLogInItsOwnBytes) {
  // Code page 1251, as on a Russian Windows: "Данные" in its bytes.
  if (!has_locale("ru_RU.UTF-8")) {
    GTEST_FAIL() << "the locale ru_RU.UTF-8, from which Wine takes code page 1251, is missing; "
                    "generate it with: localedef -i ru_RU -c -f UTF-8 ru_RU.UTF-8 (./build.sh "
                    "test does)";
  }
  Launch launch;
  // Six bytes, one for each letter in code page 1251. The server has to decode them with its ANSI
  // code page to make the folder whose UTF-8 name, twelve bytes long, is looked for below.
  launch.config_ini = "[settings]\nport = 0\ntarget_dir = \xC4\xE0\xED\xED\xFB\xE5\n";
  launch.env = {"LC_ALL=ru_RU.UTF-8"};
  ServerProcess server(std::move(launch));
  const std::string folder = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";  // Данные
  EXPECT_TRUE(fs::is_directory(server.dir() / folder));
  EXPECT_NE(get(server.port(), "/").body.find("saved to: " + folder + "</p>"), std::string::npos);

  // The roles are the reverse of those under code page 1252: here "Ж" is the single byte 0xC6 and
  // "é" has to be escaped.
  const std::string in_page = std::string(zhe) + ".txt";
  const std::string outside = std::string(e_acute) + ".txt";
  Connection connection(server.port());
  EXPECT_EQ(connection.exchange(upload_of({in_page, outside})).status, 200);
  const std::string log = read_file(server.dir() / log_name);
  // The start record shows the folder in the same bytes as the settings file and the port as
  // configured, 0, not the one the system picked.
  EXPECT_NE(log.find("Target directory: \xC4\xE0\xED\xED\xFB\xE5, Port: 0\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(
      records_after_start(log),
      (std::vector<std::string>{
          "[INFO] SUCCESS: \xC6.txt \\u2192 \xC4\xE0\xED\xED\xFB\xE5\\\xC6.txt (from 127.0.0.1)",
          "[INFO] SUCCESS: \\xe9.txt \\u2192 \xC4\xE0\xED\xED\xFB\xE5\\\\xe9.txt (from "
          "127.0.0.1)"}));
  // Holds the helper log_text to the bytes the server really wrote, because other tests build
  // their expected records with it.
  EXPECT_EQ(
      log_text("[INFO] SUCCESS: " + outside + arrow + folder + "\\" + outside + " (from 127.0.0.1)",
               1251),
      records_after_start(log).back());
  EXPECT_EQ(read_file(server.dir() / folder / outside), "content of " + outside);
}

TEST_F(WindowsTest, NamesWindowsRefusesFailWithTheSystemsDescriptionAndWriteNothing) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  // Three kinds of refusal: characters Windows reserves (? * | and the colon that names a stream),
  // device names in either letter case and with or without an extension, and names ending in a dot
  // or a space, which Windows would otherwise strip.
  const std::vector<std::string> refused = {"x?.txt", "a*b",    "NUL.txt",      "con", "COM1.log",
                                            "dot.",   "space ", "a.txt:stream", "p|q"};
  Connection connection(server.port());
  Response r = connection.exchange(upload_of(refused));
  const std::vector<std::string> records = records_after_start(read_file(server.dir() / log_name));
  // One record for each part, in the order sent, lets the loop pair records[i] with refused[i]. It
  // must be an assertion, as the loop indexes by it.
  ASSERT_EQ(records.size(), refused.size());
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const std::string dest = "drop\\" + refused[i];
    const std::string start =
        "[ERROR] FAIL: " + refused[i] + " \\u2192 " + dest + " (from 127.0.0.1) ([WinError 123] ";
    EXPECT_TRUE(records[i].starts_with(start)) << records[i];
    EXPECT_TRUE(records[i].ends_with(": '" + dest + "')")) << records[i];
    // The text after the description is ": '" (3 characters), the destination and "')" (2), which
    // gives the 5. A record longer than the sum therefore has at least one character of
    // description between the two parts checked above.
    EXPECT_GT(records[i].size(), start.size() + dest.size() + 5) << "no description";
  }
  EXPECT_TRUE(fs::is_empty(server.dir() / "drop"));
}

TEST_F(WindowsTest, StoredFilePathsThatMeanSomethingElseOnWindowsAreNotFound) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  write_file(server.dir() / "drop" / "a.txt", "inside");
  write_file(server.dir() / "secret.txt", "outside");
  // Links are made from the Linux side. The one that stays inside the folder is followed and
  // served; "out" and "up" lead outside it and must be answered as if they were not there.
  fs::create_symlink("a.txt", server.dir() / "drop" / "link");
  fs::create_symlink(server.dir() / "secret.txt", server.dir() / "drop" / "out");
  fs::create_directory_symlink(server.dir(), server.dir() / "drop" / "up");
  EXPECT_EQ(get(server.port(), "/uploads/a.txt").body, "inside");
  EXPECT_EQ(get(server.port(), "/uploads/link").body, "inside");
  const char* refused[] = {"/uploads/..%5Csecret.txt",
                           "/uploads/%5Csecret.txt",
                           "/uploads/C:%5CWindows%5Cwin.ini",
                           "/uploads/C:/Windows/win.ini",
                           "/uploads/%5C%5C%3F%5CC:%5Cx",
                           "/uploads/%5C%5Clocalhost%5Cc$%5Cx",
                           "/uploads/a.txt:stream",
                           "/uploads/a.txt::$DATA",
                           "/uploads/NUL",
                           "/uploads/con.txt",
                           "/uploads/COM1",
                           "/uploads/a.txt.",
                           "/uploads/a.txt%20",
                           "/uploads/A.TXT/..",
                           "/uploads/out",
                           "/uploads/up/secret.txt"};
  for (const char* target : refused) {
    Response r = get(server.port(), target);
    EXPECT_EQ(r.status, 404) << target << ": " << r.body;
  }
}

TEST_F(WindowsTest, ConsoleLinesInAPipeAreInTheCodePageToo) {
  // "café" names a regular file, so the folder cannot be created; the message
  // names it in code page 1252, not in UTF-8 read as 1252.
  TempDir dir;
  // The settings name the folder with the single byte 0xE9, while the file on disk carries the
  // UTF-8 name. Both mean "café", so the two collide only if the server decodes its settings by
  // the code page.
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\ntarget_dir = caf\xE9\n");
  write_file(dir.path() / (std::string("caf") + e_acute), "a file, not a folder");
  RunResult run = run_to_exit(dir.path());
  EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
  EXPECT_NE(run.err.find("'caf\xE9'"), std::string::npos) << run.err;
  // The UTF-8 pair 0xC3 0xA9 anywhere in the output would mean that the message went out
  // unconverted.
  EXPECT_EQ(run.err.find(e_acute), std::string::npos) << run.err;
  EXPECT_TRUE(run.err.ends_with("\r\n")) << run.err;
}

// The names the folder holds, as the Linux side sees them.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory iterator gives its entries in no set order, so they are sorted to make comparisons
  // with a fixed list hold.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(WindowsTest, ANameReachingAnotherEntryFailsAndWritesNothing) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  Connection connection(server.port());
  // This entry has to exist first: the short name below is another name for it.
  ASSERT_EQ(connection.exchange(upload_of({"longfilename.txt"})).status, 200);
  // Wine's 8.3 short name of "longfilename.txt" (NTFS would give LONGFI~1.TXT),
  // and a name of 90 three-byte characters, which Wine keeps as its first 85.
  const std::string short_name = "LONG~LMQ.TXT";
  // The name comes to 270 bytes, while a Linux file name holds up to 255, which is exactly 85
  // characters of three bytes.
  std::string long_name, kept;
  for (int i = 0; i < 90; ++i) long_name += "\xE4\xB8\xAD";  // 中
  for (int i = 0; i < 85; ++i) kept += "\xE4\xB8\xAD";
  // The second round must get the same answers as the first, which it would not if a refused part
  // had left an entry behind or changed the one that was there.
  for (int round = 0; round < 2; ++round) {
    Response r = connection.exchange(upload_of({short_name, long_name}));
    EXPECT_EQ(
        r.body,
        upload_report_page(
            {"FAIL: " + short_name + arrow + "drop\\" + short_name +
                 " (from 127.0.0.1) (Invalid file name: &#x27;" + short_name +
                 "&#x27; is another name of the entry &#x27;longfilename.txt&#x27;, which is left "
                 "as it is)",
             "FAIL: " + long_name + arrow + "drop\\" + long_name +
                 " (from 127.0.0.1) (Invalid file name: the file system would store it as &#x27;" +
                 kept + "&#x27;, so it is not stored)"}))
        << "round " << round;
  }
  EXPECT_EQ(names_in(server.dir() / "drop"), std::vector<std::string>{"longfilename.txt"});
  EXPECT_EQ(read_file(server.dir() / "drop" / "longfilename.txt"), "content of longfilename.txt");
}

// Made in the folder by another system (a disk written on Linux, a share):
// names Windows cannot open, which the listing shows all the same.
TEST_F(WindowsTest, EntriesWindowsCannotOpenAreListedAsTheFolderHoldsThem) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  // Each file holds its own name as content, so the sizes on the page are the lengths of the
  // names: 7 bytes for "b\s.txt", 10 for the one with the quotation mark.
  const std::vector<std::string> names = {"q?.txt", "quo\"te.txt", "b\\s.txt", "c\x01.txt",
                                          "ok.txt"};
  for (const std::string& name : names) write_file(server.dir() / "drop" / name, name);
  Response r = get(server.port(), "/report");
  EXPECT_EQ(r.status, 200) << r.body;
  // Entries come sorted by name, not in the order they were made: "q?" precedes "quo" because the
  // question mark has the lower code. The quotation mark is escaped for HTML, while the control
  // byte stands as it is.
  EXPECT_EQ(r.body, inventory_page({"b\\s.txt (7 bytes)" + std::string(arrow) + "drop\\b\\s.txt",
                                    "c\x01.txt (6 bytes)" + std::string(arrow) + "drop\\c\x01.txt",
                                    "ok.txt (6 bytes)" + std::string(arrow) + "drop\\ok.txt",
                                    "q?.txt (6 bytes)" + std::string(arrow) + "drop\\q?.txt",
                                    "quo&quot;te.txt (10 bytes)" + std::string(arrow) +
                                        "drop\\quo&quot;te.txt"}));
  // Stopping the server first means that all it had to say on stderr is there when the next check
  // finds it empty.
  ExitStatus status = server.stop();
  EXPECT_TRUE(is_success(status)) << describe(status);
  EXPECT_EQ(server.stderr_text(), "") << server.stderr_text();
}

// Paths whose folders or file Windows would not hold by their plain names,
// or which reach a device: "\\?\" would make the folders anyway, and the
// event log would vanish into NUL.
TEST_F(WindowsTest, PathsOfNamesWindowsRefusesStopTheStart) {
  // `setting` is one line of the settings file; `says` is how the message on stderr must go on
  // after the program's name.
  struct Case {
    std::string setting;
    std::string says;
  };
  const std::string device = "which names a device on Windows";
  // The refused name stands in the middle of a path, at its end or alone, in either letter case
  // and before one or two extensions, for both settings. The message must quote the whole path and
  // also the single name at fault.
  const std::vector<Case> cases = {
      {"target_dir = up\\CON\\x", "target_dir 'up\\CON\\x' holds the name 'CON', " + device},
      {"target_dir = up\\nul\\x", "target_dir 'up\\nul\\x' holds the name 'nul', " + device},
      {"target_dir = up\\sp \\x",
       "target_dir 'up\\sp \\x' holds the name 'sp ', which ends in a dot or a space"},
      {"target_dir = NUL", "target_dir 'NUL' holds the name 'NUL', " + device},
      {"log_file = nul.log", "log_file 'nul.log' holds the name 'nul.log', " + device},
      {"log_file = NUL.server.log",
       "log_file 'NUL.server.log' holds the name 'NUL.server.log', " + device},
      {"log_file = logs\\nul.log", "log_file 'logs\\nul.log' holds the name 'nul.log', " + device},
      {"log_file = NUL", "log_file 'NUL' holds the name 'NUL', " + device},
      {"log_file = up\\CON\\x.log", "log_file 'up\\CON\\x.log' holds the name 'CON', " + device},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    // A fresh folder for each case, so that the check for leftovers at the end sees this start
    // alone.
    TempDir dir;
    write_file(dir.path() / "config.ini", "[settings]\nport = 0\n" + c.setting + "\n");
    RunResult run = run_to_exit(dir.path());
    EXPECT_TRUE(is_failure(run.status)) << describe(run.status);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("quillmere: " + c.says)) << run.err;
    // The first newline is also the last character, so the message is a single line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("in config.ini"), std::string::npos) << run.err;
    // Nothing is made: not the folders, not the event log.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"config.ini"});
  }
}

// The console names the folder and the event log as the server uses them.
TEST_F(WindowsTest, TheConsoleShowsVerbatimPathsAsTheyAreUsed) {
  // Comes before the folder object, whose constructor turns this variable into a path without
  // checking it.
  ASSERT_NE(std::getenv("WINEPREFIX"), nullptr);
  // Declared outside the loop, so each server is destroyed before the folder is removed, and both
  // rounds use the same one.
  const DriveCFolder folder("quillmere-verbatim");
  for (const std::string& lead : {std::string("\\\\?\\"), std::string("\\\\.\\")}) {
    SCOPED_TRACE(lead);
    // With the first lead this is \\?\C:\, the folder's name and \v, which Linux sees as drive_c,
    // that name and v in the Wine prefix. The log goes beside "v" rather than into it.
    const std::string target = lead + "C:\\" + folder.name + "\\v";
    const std::string log = lead + "C:\\" + folder.name + "\\events.log";
    ServerProcess server("[settings]\nport = 0\ntarget_dir = " + target + "\nlog_file = " + log +
                         "\n");
    const std::string out = server.stdout_text();
    EXPECT_NE(out.find("; target folder " + target + "; event log " + log + "\r\n"),
              std::string::npos)
        << out;
    Connection connection(server.port());
    ASSERT_EQ(connection.exchange(upload_of({"a.txt"})).status, 200);
    EXPECT_EQ(read_file(folder.path / "v" / "a.txt"), "content of a.txt");
    EXPECT_NE(read_file(folder.path / "events.log").find("SUCCESS: a.txt"), std::string::npos);
  }
}

TEST_F(WindowsTest, AFileReplacedInOtherLetterCaseIsReportedAsTheInventoryShowsIt) {
  ServerProcess server("[settings]\nport = 0\ntarget_dir = drop\n");
  Connection connection(server.port());
  ASSERT_EQ(connection.exchange(upload_of({"a.txt"})).status, 200);
  Response r = connection.exchange(upload_of({"A.TXT"}));
  const std::vector<std::string> held = names_in(server.dir() / "drop");
  // One entry shows that the second upload replaced the first instead of standing next to it.
  // Which spelling the entry keeps is left open; the report and the inventory must both show the
  // one the folder holds.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(read_file(server.dir() / "drop" / held[0]), "content of A.TXT");
  EXPECT_EQ(r.body, upload_report_page({"SUCCESS: A.TXT" + std::string(arrow) + "drop\\" + held[0] +
                                        " (from 127.0.0.1)"}));
  EXPECT_EQ(get(server.port(), "/report").body,
            inventory_page({held[0] + " (16 bytes)" + arrow + "drop\\" + held[0]}));
}

TEST_F(WindowsTest, AFolderPathPastTheOld260CharacterLimitIsSweptFilledAndListed) {
  std::string target;
  // Six names of 54 letters and five separators make 329 characters, well past 260 even before the
  // server's own folder is put in front.
  for (char c = 'a'; c < 'g'; ++c)
    target += std::string(target.empty() ? "" : "\\") + std::string(54, c);
  ASSERT_GT(target.size(), 320u);
  TempDir dir;
  fs::path folder = dir.path();
  for (char c = 'a'; c < 'g'; ++c) folder /= std::string(54, c);
  // The folder is made before the start so that a leftover staging file can lie in it: the sweep
  // under test happens as the server starts.
  fs::create_directories(folder);
  write_file(folder / ".quillmere-0123456789abcdef.part", "left by a killed server");
  write_file(dir.path() / "config.ini", "[settings]\nport = 0\ntarget_dir = " + target + "\n");
  ServerProcess server(dir);
  EXPECT_TRUE(server.wait_for_stderr("removed 1 unfinished upload file")) << server.stderr_text();

  Connection connection(server.port());
  EXPECT_EQ(connection.exchange(upload_of({"a.txt"})).body,
            upload_report_page(
                {"SUCCESS: a.txt" + std::string(arrow) + target + "\\a.txt (from 127.0.0.1)"}));
  // Neither the old leftover nor a staging file of this upload remains.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(get(server.port(), "/report").body,
            inventory_page({"a.txt (16 bytes)" + std::string(arrow) + target + "\\a.txt"}));
  EXPECT_EQ(get(server.port(), "/uploads/a.txt").body, "content of a.txt");
}

TEST_F(WindowsTest, DriveRelativeTargetFoldersStart) {
  // "C:name" is relative to drive C's current folder, its root here; a bare
  // "C:" is that folder itself.
  ASSERT_NE(std::getenv("WINEPREFIX"), nullptr);
  const DriveCFolder folder("quillmere-drive-relative");
  {
    // No backslash follows the colon, which is what makes the path relative to the drive's current
    // folder. The report must show it in the same form, without one added.
    ServerProcess server("[settings]\nport = 0\ntarget_dir = C:" + folder.name + "\\sub\n");
    EXPECT_TRUE(fs::is_directory(folder.path / "sub"));
    Connection connection(server.port());
    EXPECT_EQ(connection.exchange(upload_of({"a.txt"})).body,
              upload_report_page({"SUCCESS: a.txt" + std::string(arrow) + "C:" + folder.name +
                                  "\\sub\\a.txt (from 127.0.0.1)"}));
    EXPECT_EQ(read_file(folder.path / "sub" / "a.txt"), "content of a.txt");
  }
  // The first server is gone by now, but the folder it filled stays until the end of the test, and
  // the listing of the drive's root must show it.
  ServerProcess server("[settings]\nport = 0\ntarget_dir = C:\n");
  const std::string listing = get(server.port(), "/report").body;
  // Searches for one item instead of comparing the whole page, since the root of drive C holds
  // other entries too. A folder is listed with a slash after its name, and its path again has no
  // backslash after the colon.
  EXPECT_NE(listing.find("<li>" + folder.name + "/" + arrow + "C:" + folder.name + "</li>"),
            std::string::npos)
      << listing;
}

}  // namespace
}  // namespace quillmere::test
