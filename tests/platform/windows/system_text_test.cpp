// Run under code page 1252 (the test environment pins it): what config.ini
// and the event log look like in the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/event_log.hpp"
#include "platform/system_text.hpp"
#include "settings/ini_file.hpp"
#include "settings/settings.hpp"

namespace quillmere::platform {
namespace {

class CodePage1252 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << ::GetACP();
  }
};

TEST_F(CodePage1252, DecodesEveryDefinedByteToUtf8) {
  DecodedText text = decode_system_text("caf\xE9 \x80 \x9F \xFF");
  EXPECT_FALSE(text.bad_line_start);
  EXPECT_EQ(text.utf8, "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8 \xC3\xBF");
}

TEST_F(CodePage1252, RefusesTheBytesTheCodePageLeavesUndefined) {
  for (char undefined : {'\x81', '\x8D', '\x8F', '\x90', '\x9D'}) {
    const std::string bytes = std::string("[settings]\r\nport = 1\r\nx = a") + undefined + "\r\n";
    DecodedText text = decode_system_text(bytes);
    ASSERT_TRUE(text.bad_line_start) << static_cast<int>(undefined);
    EXPECT_EQ(*text.bad_line_start, bytes.find("x = "));
    EXPECT_EQ(text.reason, "text is not valid in code page 1252");
  }
}

struct Encoded {
  std::string_view utf8, expected;
};

TEST_F(CodePage1252, EncodesWhatItCanAndEscapesTheRestWithoutLookAlikes) {
  constexpr Encoded cases[] = {
      {"a \xE2\x86\x92 b", "a \\u2192 b"},           // the arrow
      {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80"},  // in the code page
      {"\xC2\x81", "\\x81"},                         // a C1 control it leaves undefined
      {"\xC5\x82", "\\u0142"},                       // best fit would write "l"
      {"\xEF\xBC\xA1", "\\uff21"},                   // best fit would write "A"
      {"\xCE\xA9", "\\u03a9"},                       // best fit would write "O"
      {"\xF0\x9F\x98\x80", "\\U0001f600"},           // beyond the 16-bit plane
      {"bad \xFF byte", "bad \\xff byte"},           // no UTF-8 at all
  };
  for (const Encoded& c : cases) EXPECT_EQ(encode_system_text(c.utf8), c.expected) << c.utf8;
}

TEST_F(CodePage1252, EventLogLinesEndInCrLfInTheCodePage) {
  const std::string line = logger::format_record("INFO", "SUCCESS: \xC3\xA9 \xE2\x86\x92 x");
  EXPECT_TRUE(line.ends_with("[INFO] SUCCESS: \xE9 \\u2192 x\r\n")) << line;
}

// A fresh folder under the system's temporary folder.
class SettingsFile : public CodePage1252 {
 protected:
  void SetUp() override {
    CodePage1252::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("quillmere-settings-" + std::to_string(::GetCurrentProcessId()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  settings::Settings read(std::string_view bytes) {
    std::ofstream(dir_ / "config.ini", std::ios::binary) << bytes;
    return settings::read_settings(dir_ / "config.ini");
  }

  std::filesystem::path dir_;
};

TEST_F(SettingsFile, ValuesComeInUtf8FromTheCodePage) {
  EXPECT_EQ(read("[settings]\r\ntarget_dir = C:\\D\xE9p\xF4t\r\n").target_dir,
            "C:\\D\xC3\xA9p\xC3\xB4t");
}

TEST_F(SettingsFile, AnUndefinedByteStopsStartUpNamingItsLine) {
  try {
    read("[settings]\nport = 1\rtarget_dir = \x90\n");
    FAIL() << "no error";
  } catch (const settings::SettingsError& e) {
    EXPECT_STREQ(e.what(), (dir_ / "config.ini")
                               .string()
                               .append(" line 3: text is not valid in "
                                       "code page 1252")
                               .c_str());
  }
}

}  // namespace
}  // namespace quillmere::platform
