/*
 * Checks which file names count as refused by Windows, working on the text alone and creating no
 * files. Single names are tested first, then whole paths, where the first refused component is
 * returned together with the reason. Those rules give the same answers on every platform. Turning
 * a refusal into an error, or applying it to configured paths, depends on windows_paths, so these
 * expectations change with the platform.
 */
#include "platform/windows/windows_names.hpp"

#include <gtest/gtest.h>

#include "platform/path_style.hpp"

namespace quillmere::platform {
namespace {

TEST(WindowsNames, RefusesWhatWindowsCannotHoldOrReadsAsADevice) {
  // Device names match in any letter case and with any extension, even after a space as in "con
  // .txt". C2 B9 and C2 B3 are the superscript digits 1 and 3, which Windows takes as port numbers
  // too.
  constexpr std::string_view refused[] = {
      "x?.txt", "a*b",        "a:b",   "a<b",    "a>b",     "a|b",         "a\"b",
      "a\\b",   "a/b",        "tab\t", "a.",     "a ",      "..",          ".",
      "",       "CON",        "con",   "Nul",    "NUL.txt", "nul.tar.gz",  "con .txt",
      "PRN",    "AUX.log",    "COM1",  "com9.x", "LPT0",    "lpt\xC2\xB9", "COM\xC2\xB3.txt",
      "CONIN$", "conout$.txt"};
  for (std::string_view name : refused) EXPECT_TRUE(is_refused_by_windows(name)) << name;
}

TEST(WindowsNames, AcceptsNamesThatOnlyLookLikeDevices) {
  // COM10 has one digit too many for a device. C2 B4 is an acute accent: it shares its first byte
  // with the superscript digits, so both bytes must be compared.
  constexpr std::string_view accepted[] = {"a.txt",
                                           "CONSOLE",
                                           "NULL.txt",
                                           "xCON",
                                           "COM",
                                           "COM10",
                                           "LPT",
                                           "COMa",
                                           "con_1.txt",
                                           ".hidden",
                                           "a..b",
                                           " lead",
                                           "\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                           "COM\xC2\xB4"};
  for (std::string_view name : accepted) EXPECT_FALSE(is_refused_by_windows(name)) << name;
}

TEST(WindowsNames, FindsTheFirstComponentOfAPathThatWindowsRefuses) {
  struct Case {
    std::string_view path;
    std::string_view refused;  ///< empty: every component is accepted
    // Left empty, the reason is not compared.
    std::string_view why = {};
  };
  // In "C:\x\a:b" the first colon belongs to the drive and is skipped, while the second makes
  // "a:b" the refused component.
  const Case cases[] = {
      {"up\\CON\\x", "CON", "names a device on Windows"},
      {"up\\nul\\x", "nul", "names a device on Windows"},
      {"up/sp /x", "sp ", "ends in a dot or a space (Windows drops them)"},
      {"up\\dot.\\x", "dot."},
      {"nul.log", "nul.log", "names a device on Windows"},
      {"NUL.server.log", "NUL.server.log"},
      {"logs\\nul.log", "nul.log"},
      {"NUL", "NUL"},
      {"C:\\x\\a:b", "a:b"},
      {"up\\q?\\x", "q?"},
      {"up\\tab\tx", "tab\tx", "holds a control character"},
      {"\\\\.\\NUL", "NUL"},
      {"\\\\?\\C:\\x\\CON", "CON"},
      // Drives, prefixes, servers and shares, "." and ".." name no entry.
      {"C:\\Temp\\default_uploads", ""},
      {"C:", ""},
      {"C:name\\sub", ""},
      {"\\\\?\\C:\\x\\v", ""},
      {"\\\\.\\C:\\x\\d", ""},
      {"\\\\?\\UNC\\server\\share\\x", ""},
      {"\\\\server\\share\\x", ""},
      {"\\\\server\\share", ""},
      {".\\up\\..\\drop\\", ""},
      {"up//x", ""},
      {"upload_server.log", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<RefusedComponent> refused = first_refused_component(c.path);
    if (c.refused.empty()) {
      // The message is only evaluated when the check fails, that is when `refused` holds a value,
      // so the dereference is valid.
      EXPECT_FALSE(refused) << refused->name;
      continue;
    }
    // Must be ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->name, c.refused);
    if (!c.why.empty()) {
      EXPECT_EQ(refused->why, c.why);
    }
  }
  // Only Windows applies the rule to configured paths.
  EXPECT_EQ(refused_component("up\\CON\\x").has_value(), windows_paths);
}

TEST(WindowsNames, OnlyWindowsTurnsARefusedNameIntoAnError) {
  const std::error_code refused = file_name_error("x?.txt");
  if constexpr (windows_paths) {
    // Written as a number because this branch is compiled on other platforms too, where the
    // Windows headers do not exist.
    EXPECT_EQ(refused.value(), 123);  // ERROR_INVALID_NAME
    EXPECT_EQ(refused.category(), std::system_category());
  } else {
    EXPECT_FALSE(refused);
  }
  EXPECT_FALSE(file_name_error("a.txt"));
}

}  // namespace
}  // namespace quillmere::platform
