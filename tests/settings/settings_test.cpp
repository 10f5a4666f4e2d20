/*
 * Checks how settings text, port strings and files on disk become a Settings value or an error
 * message. The rows of text_cases pass through outcome, which folds the returned value and the
 * SettingsError into one variant, so a single loop can judge both kinds of row. A second table
 * sends port strings through parse_port and, where that gives a canonical form, on to tcp_port.
 * The ReadSettings tests work on real paths in a temporary folder, and one test holds the shipped
 * configuration file against the defaults in the code.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "settings/ini_file.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::settings {
namespace {

using namespace std::string_literals;

// A [settings] section whose target_dir reaches "end%" through `references`
// nested references.
std::string reference_chain(int references) {
  std::string text = "[settings]\ntarget_dir = %(k1)s\n";
  // The link from target_dir to k1 is the first reference, so this loop adds one fewer than
  // `references`. For 3 it writes k1 = %(k2)s and k2 = %(k3)s, and the last line is k3 = end%%.
  // The count must be at least 1, or k1 would not exist.
  for (int i = 1; i < references; ++i) {
    text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
  }
  // The percent sign is doubled because this value is expanded too: a single % would raise its own
  // error and hide the nesting limit that the rows with 10 and 11 references test.
  return text + "k" + std::to_string(references) + " = end%%\n";
}

// One input text and what must come of it. Rows are filled by position, so the order of the
// members matters. A row that must fail needs some text in `error`; left empty, it would be
// checked as a success.
struct TextCase {
  std::string name;
  // A text with a NUL byte needs the s suffix on its literal. Without it the string would be made
  // from a character pointer and end at the first NUL, losing the bytes meant to raise the error.
  std::string text;
  // Members a row leaves out keep the defaults of Settings, so {.port = "9000"} also demands that
  // target_dir and log_file are untouched.
  Settings want;      // compared when `error` is empty
  std::string error;  // part of the expected message
};

// Repeated names are errors even in an ignored section, and invalid UTF-8 even in a comment,
// whereas a dangling reference or a NUL byte matters just when one of the three settings takes the
// value. Rows with two bad values fix the lookup order target_dir, port, log_file, as the message
// names the fault met first.
std::vector<TextCase> text_cases() {
  return {
      // Which values apply.
      {"empty file", "", {}, ""},
      {"only comments and blank lines", "# a\n; b\n\n   \n", {}, ""},
      {"only port", "[settings]\nport = 9000\n", {.port = "9000"}, ""},
      {"all three",
       "[settings]\ntarget_dir = D:\\drop\nport = 8080\nlog_file = up.log\n",
       {"D:\\drop", "8080", "up.log"},
       ""},
      {"section names are case-sensitive", "[Settings]\nport = 9000\n", {}, ""},
      {"section names keep their spaces", "[ settings ]\nport = 9000\n", {}, ""},
      {"keys are lower-cased",
       "[settings]\nPORT = 9000\nTarget_Dir = x\n",
       {.target_dir = "x", .port = "9000"},
       ""},
      {"DEFAULT fills in", "[DEFAULT]\nport = 9001\n[settings]\n", {.port = "9001"}, ""},
      {"DEFAULT unused without [settings]", "[DEFAULT]\nport = 9001\ntarget_dir = x\n", {}, ""},
      {"[settings] wins over a later DEFAULT",
       "[settings]\nport = 9002\n[DEFAULT]\nport = 9001\nlog_file = d.log\n",
       {.port = "9002", .log_file = "d.log"},
       ""},
      {"empty values stay empty",
       "[settings]\ntarget_dir =\nlog_file =\n",
       {.target_dir = "", .log_file = ""},
       ""},
      {"empty DEFAULT value stays empty",
       "[DEFAULT]\nlog_file =\n[settings]\n",
       {.log_file = ""},
       ""},
      {"other sections are ignored",
       "[web]\nport = 1\ntarget_dir = %(nowhere)s\n[settings]\n",
       {},
       ""},
      {"values not looked up are not expanded", "[settings]\nnote = 100%\n", {}, ""},
      // Lines.
      {"CRLF line ends",
       "[settings]\r\nport = 9000\r\nlog_file = a.log\r\n",
       {.port = "9000", .log_file = "a.log"},
       ""},
      {"lone CR line ends",
       "[settings]\rport = 9000\rlog_file = a.log",
       {.port = "9000", .log_file = "a.log"},
       ""},
      {"CRLF is one line end inside a value",
       "[settings]\r\ntarget_dir = a\r\n  b\r\n",
       {.target_dir = "a\nb"},
       ""},
      {"comment lines, also indented",
       "# c\n[settings]\n; port = 1\nport = 9000\n  # port = 2\n",
       {.port = "9000"},
       ""},
      {"no end-of-line comments",
       "[settings]\nlog_file = a.log ; old # x\n",
       {.log_file = "a.log ; old # x"},
       ""},
      {"continued values keep inner and drop trailing empty lines",
       "[settings]\ntarget_dir = a\n  b\n\n\tc\n\n\nport = 9000\nlog_file = x\n y\n\n\n",
       {"a\nb\n\nc", "9000", "x\ny"},
       ""},
      {"continuation is deeper than its own key line",
       "[settings]\n  target_dir = a\n  log_file = b\n    c\n",
       {.target_dir = "a", .log_file = "b\nc"},
       ""},
      {"comment inside a continued value",
       "[settings]\ntarget_dir = a\n  # note\n  b\n",
       {.target_dir = "a\nb"},
       ""},
      {"deeper header continues the value",
       "[settings]\ntarget_dir = a\n  [other]\nlog_file = b\n",
       {.target_dir = "a\n[other]", .log_file = "b"},
       ""},
      {"a header ends the value",
       "[settings]\ntarget_dir = a\n[web]\n  log_file = b\n",
       {.target_dir = "a"},
       ""},
      {"continued empty value", "[settings]\nlog_file =\n  a\n", {.log_file = "\na"}, ""},
      {"text after the header's ']' is ignored",
       "[settings] ; note\nport = 9000\n",
       {.port = "9000"},
       ""},
      {"header name ends at the last ']'", "[settings]]\nport = 9000\n", {}, ""},
      {"indented header", "  [settings]\nport = 9000\n", {.port = "9000"}, ""},
      {"first '=' or ':' delimits",
       "[settings]\ntarget_dir: a=b\nlog_file = c:d\n",
       {.target_dir = "a=b", .log_file = "c:d"},
       ""},
      {"whitespace around key and value", "[settings]\n\ttarget_dir\t=  a b  \t\n", {"a b"}, ""},
      {"UTF-8 text is kept",
       "[settings]\ntarget_dir = D:\\Ablage\\\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\n",
       {"D:\\Ablage\\\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80"},
       ""},
      // Expansion.
      {"%% gives %", "[settings]\ntarget_dir = D:\\drop\\100%%\n", {"D:\\drop\\100%"}, ""},
      {"reference in the same section",
       "[settings]\nbase = E:\\share\ntarget_dir = %(base)s\\in\n",
       {"E:\\share\\in"},
       ""},
      {"reference to DEFAULT, name lower-cased",
       "[DEFAULT]\nbase = E:\n[settings]\ntarget_dir = %(BASE)s\\in\n",
       {"E:\\in"},
       ""},
      {"DEFAULT value refers to a [settings] key",
       "[DEFAULT]\nlog_file = %(dir)s/up.log\n[settings]\ndir = logs\n",
       {.log_file = "logs/up.log"},
       ""},
      {"expanded port", "[settings]\nh = 90\nport = %(h)s00\n", {.port = "9000"}, ""},
      {"references nest 10 deep", reference_chain(10), {"end%"}, ""},
      {"references nest 11 deep", reference_chain(11), {}, "nested more than 10 levels"},
      {"reference loop",
       "[settings]\ntarget_dir = %(target_dir)s\n",
       {},
       "config.ini line 2: [settings] target_dir: references nested more than 10 levels"},
      {"lone '%'",
       "[settings]\ntarget_dir = D:\\drop\\100%\n",
       {},
       "config.ini line 2: [settings] target_dir: '%' not followed by '%' or '(' (write a percent "
       "sign as %%)"},
      {"'%' before another character",
       "[settings]\nlog_file = a%b\n",
       {},
       "[settings] log_file: '%' not followed"},
      {"unclosed reference",
       "[settings]\nbase = x\ntarget_dir = %(base)\n",
       {},
       "[settings] target_dir: '%(' without a closing ')s'"},
      {"reference to another section's key",
       "[web]\nbase = x\n[settings]\ntarget_dir = %(base)s\n",
       {},
       "[settings] target_dir: %(base)s names no key"},
      {"reference name continued over two lines stays on one line",
       "[settings]\ntarget_dir = %(a\n  b)s\n",
       {},
       "config.ini line 2: [settings] target_dir: %(a\\nb)s names no key"},
      {"error inside a referenced value",
       "[settings]\nbase = 100%\ntarget_dir = %(base)s\n",
       {},
       "line 3: [settings] target_dir: '%' not followed"},
      {"error in a key from DEFAULT names its line",
       "[DEFAULT]\n\nport = 80__80\n[settings]\n",
       {},
       "config.ini line 3: port \"80__80\""},
      {"target_dir is looked up before port",
       "[settings]\nport = x\ntarget_dir = %\n",
       {},
       "target_dir: '%'"},
      {"port is looked up before log_file",
       "[settings]\nlog_file = %\nport = x\n",
       {},
       "port \"x\" is not an integer"},
      // Port forms.
      {"port with underscore", "[settings]\nport = 8_080\n", {.port = "8080"}, ""},
      {"port kept canonical", "[settings]\nport = +0080\n", {.port = "80"}, ""},
      {"port of any size",
       "[settings]\nport = 99999999999999999999\n",
       {.port = "99999999999999999999"},
       ""},
      {"port with trailing comment",
       "[settings]\nport = 9000 ; web port\n",
       {},
       "config.ini line 2: port \"9000 ; web port\" is not an integer (write digits only"},
      {"port with double underscore", "[settings]\nport = 80__80\n", {}, "port \"80__80\" is not"},
      {"port with letter", "[settings]\nport = 8080x\n", {}, "port \"8080x\" is not"},
      {"empty port", "[settings]\nport =\n", {}, "port \"\" is not an integer"},
      {"continued port stays on one line",
       "[settings]\nport = 80\n  80\n",
       {},
       "port \"80\\n80\" is not"},
      // A NUL byte would cut a path short where the system reads it.
      {"NUL byte in target_dir",
       "[settings]\nport = 0\ntarget_dir = up\0hidden\n"s,
       {},
       "config.ini line 3: target_dir \"up\\x00hidden\" holds a NUL byte"},
      {"NUL byte in log_file",
       "[settings]\nlog_file = s.log\0.txt\n"s,
       {},
       "config.ini line 2: log_file \"s.log\\x00.txt\" holds a NUL byte"},
      {"NUL byte reaching target_dir from DEFAULT",
       "[DEFAULT]\nbase = a\0b\n[settings]\ntarget_dir = %(base)s\\x\n"s,
       {},
       "config.ini line 4: target_dir \"a\\x00b\\x\" holds a NUL byte"},
      {"NUL byte in a value nothing takes", "[settings]\nnote = a\0b\n"s, {}, ""},
      // Dialect errors.
      {"key before the first header",
       "port = 9000\n[settings]\n",
       {},
       "config.ini line 1: text before the first section header"},
      {"byte-order mark",
       "\xef\xbb\xbf[settings]\nport = 9000\n",
       {},
       "config.ini line 1: text before the first section header"},
      {"header without ']'", "[settings\nport = 9000\n", {}, "line 1: text before the first"},
      {"empty brackets are a key line",
       "[settings]\n[]\n",
       {},
       "config.ini line 2: key line without '=' or ':'"},
      {"key line without delimiter",
       "[settings]\nport 9000\n",
       {},
       "config.ini line 2: key line without '=' or ':'"},
      {"nothing before '='",
       "[settings]\n = 9000\n",
       {},
       "config.ini line 2: key line with nothing before '='"},
      {"nothing before ':'", "[settings]\n\n:x\n", {}, "line 3: key line with nothing before ':'"},
      {"two [settings] headers",
       "[settings]\nport = 1\n[other]\n[settings]\n",
       {},
       "config.ini line 4: section [settings] appears twice"},
      {"repeated ignored section",
       "[a]\n[a]\n[settings]\n",
       {},
       "line 2: section [a] appears twice"},
      {"key repeated after lower-casing",
       "[settings]\nport = 1\nPort = 2\n",
       {},
       "config.ini line 3: key \"port\" appears twice in section [settings]"},
      {"key repeated in an ignored section",
       "[web]\nx = 1\nX = 2\n[settings]\n",
       {},
       "line 3: key \"x\" appears twice in section [web]"},
      {"stray byte in a comment",
       "# \xc3\n[settings]\n",
       {},
       "config.ini line 1: text is not valid UTF-8"},
      {"overlong UTF-8",
       "[settings]\nlog_file = \xc0\xaf\n",
       {},
       "line 2: text is not valid UTF-8"},
      {"UTF-8 surrogate", "[settings]\nlog_file = \xed\xa0\x80\n", {}, "line 2: text is not valid"},
      {"UTF-8 above U+10FFFF", "[settings]\n\n\xf4\x90\x80\x80\n", {}, "line 3: text is not valid"},
  };
}

// The settings `text` gives, or the message of the error it raises.
std::variant<Settings, std::string> outcome(std::string_view text) {
  try {
    return settings_from_text(text);
  } catch (const SettingsError& e) {
    // The message is copied into a string because the exception, and the characters that what()
    // points to, may be gone once the handler ends.
    return std::string(e.what());
  }
}

TEST(SettingsFromText, Table) {
  for (const TextCase& row : text_cases()) {
    SCOPED_TRACE(row.name);
    const auto got = outcome(row.text);
    if (row.error.empty()) {
      const Settings* settings = std::get_if<Settings>(&got);
      // The fields can be compared only when settings came back. The failure is recorded and the
      // loop goes on, since a fatal assertion would leave the test and skip the remaining rows.
      if (settings == nullptr) {
        ADD_FAILURE() << "unexpected error: " << std::get<std::string>(got);
        continue;
      }
      EXPECT_EQ(settings->target_dir, row.want.target_dir);
      EXPECT_EQ(settings->port, row.want.port);
      EXPECT_EQ(settings->log_file, row.want.log_file);
    } else {
      const std::string* message = std::get_if<std::string>(&got);
      if (message == nullptr) {
        ADD_FAILURE() << "no error";
        continue;
      }
      // A match anywhere is enough, so a row can state the beginning of the message with its line
      // number or just the part that matters to it.
      EXPECT_NE(message->find(row.error), std::string::npos) << *message;
      // Messages must stay on one line even when the value spans several. A port continued as 80
      // and 80 holds a real line break, which the message has to show as a backslash and an n.
      EXPECT_EQ(message->find('\n'), std::string::npos) << *message;
    }
  }
}

// An empty `canonical` means the text is not an integer. A `canonical` with an empty `port` means
// it is an integer outside 0 to 65535, as with -7 and 65536.
struct PortCase {
  std::string text;
  std::optional<std::string> canonical;
  std::optional<std::uint16_t> port;  // what tcp_port makes of `canonical`
};

// parse_port judges the form and tcp_port the range. The canonical form has no outer blanks, plus
// sign, underscores or leading zeros, so "+0080" gives "80", and "-0" gives "0".
TEST(Port, FormsAndRange) {
  // The rows for 2^32 + 8000 and 2^64 + 8000 would come out as the plausible port 8000 if the
  // number were cut to 32 or 64 bits, so they show that too large a value is refused, not wrapped.
  const std::vector<PortCase> cases = {
      {"9000", "9000", 9000},
      {" \t80 ", "80", 80},
      {"+0080", "80", 80},
      {"8_080", "8080", 8080},
      {"1_2_3", "123", 123},
      {"000", "0", 0},
      {"-0", "0", 0},
      {"-007", "-7", std::nullopt},
      {"65535", "65535", 65535},
      {"65536", "65536", std::nullopt},
      {"4294975296", "4294975296", std::nullopt},                      // 2^32 + 8000
      {"18446744073709559616", "18446744073709559616", std::nullopt},  // 2^64 + 8000
      {"99999999999999999999", "99999999999999999999", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"--8", std::nullopt, std::nullopt},
      {"+-8", std::nullopt, std::nullopt},
      {"80__80", std::nullopt, std::nullopt},
      {"_80", std::nullopt, std::nullopt},
      {"80_", std::nullopt, std::nullopt},
      {"+_80", std::nullopt, std::nullopt},
      {"8080x", std::nullopt, std::nullopt},
      {"8 080", std::nullopt, std::nullopt},
      {"8.0", std::nullopt, std::nullopt},
      {"0x50", std::nullopt, std::nullopt},
      {"80\n80", std::nullopt, std::nullopt},
      {"9000 ; web port", std::nullopt, std::nullopt},
      {"\xef\xbc\x98\xef\xbc\x90", std::nullopt, std::nullopt},  // full-width "80"
  };
  for (const PortCase& row : cases) {
    SCOPED_TRACE("port \"" + row.text + "\"");
    const std::optional<std::string> canonical = parse_port(row.text);
    EXPECT_EQ(canonical, row.canonical);
    // An empty optional has no value to pass on, so for rows that parse_port refuses the `port`
    // member is not compared.
    if (canonical) {
      EXPECT_EQ(tcp_port(*canonical), row.port);
    }
  }
  // Neither string is a canonical form, so tcp_port is called directly: it must give no port, not
  // 0 for the empty text or 80 for the digits before the x.
  EXPECT_EQ(tcp_port(""), std::nullopt);
  EXPECT_EQ(tcp_port("80x"), std::nullopt);
}

// A fresh folder to hold the settings file, removed afterwards.
class ReadSettings : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view bytes) {
    const std::filesystem::path path = folder_ / "config.ini";
    test::write_file(path, bytes);
    return path;
  }

  // temp_ has to be declared before folder_: members are initialised in the order of declaration,
  // and folder_ takes its value from temp_.
  test::TempDir temp_;
  const std::filesystem::path folder_ = temp_.path();
};

TEST_F(ReadSettings, MissingFileOrFolderInItsPlaceGivesDefaults) {
  const std::filesystem::path path = folder_ / "config.ini";
  const Settings defaults = read_settings(path);
  // The defaults are spelled out here, so changing one in Settings means changing it here too;
  // table rows with {} follow Settings and would not notice.
  EXPECT_EQ(defaults.target_dir, "C:\\Temp\\default_uploads");
  EXPECT_EQ(defaults.port, "8000");
  EXPECT_EQ(defaults.log_file, "upload_server.log");

  EXPECT_FALSE(read_settings_file(path).file_read);

  // A folder now takes the place of the file, so the path exists but holds no settings text; the
  // result must be the same as for a missing file.
  std::filesystem::create_directory(path);
  EXPECT_FALSE(read_settings_file(path).file_read);
  const Settings from_folder = read_settings(path);
  EXPECT_EQ(from_folder.target_dir, defaults.target_dir);
  EXPECT_EQ(from_folder.port, defaults.port);
  EXPECT_EQ(from_folder.log_file, defaults.log_file);
}

TEST_F(ReadSettings, ReadsTheFileAsBytes) {
  const Settings got =
      read_settings(write("[settings]\r\ntarget_dir = drop\r\n  more\r\nport = 9_000\r\n"));
  EXPECT_EQ(got.target_dir, "drop\nmore");
  EXPECT_EQ(got.port, "9000");
  EXPECT_EQ(got.log_file, "upload_server.log");
  EXPECT_TRUE(read_settings_file(folder_ / "config.ini").file_read);
}

TEST(ShippedConfig, HoldsTheDefaultsAndNothingToWarnOf) {
  const SettingsRead read = read_settings_file(QUILLMERE_SHIPPED_CONFIG);
  // This has to stop the test: without a file the values would be the defaults anyway, and the
  // comparisons below would pass without having read anything.
  ASSERT_TRUE(read.file_read);
  const Settings defaults;
  EXPECT_EQ(read.values.target_dir, defaults.target_dir);
  EXPECT_EQ(read.values.port, defaults.port);
  EXPECT_EQ(read.values.log_file, defaults.log_file);
  // front() would be undefined on an empty list, but GoogleTest evaluates the streamed text only
  // when the check fails, which here means that there is a warning.
  EXPECT_TRUE(read.warnings.empty()) << read.warnings.front();
}

TEST_F(ReadSettings, BadFileNamesItsPath) {
  const std::filesystem::path path = write("[settings]\nlog_file = \xff\n");
  try {
    read_settings(path);
    // Reached only when read_settings returns normally; without it the test would pass when no
    // error is raised.
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& e) {
    // For a file the message starts with the path passed in, where messages for text from memory
    // start with config.ini. The whole message is compared here, not a part of it.
    EXPECT_EQ(std::string(e.what()), path.string() + " line 2: text is not valid UTF-8");
  }
}

}  // namespace
}  // namespace quillmere::settings
