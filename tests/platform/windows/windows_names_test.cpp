#include "platform/windows/windows_names.hpp"

#include <gtest/gtest.h>

#include "platform/path_style.hpp"

namespace quillmere::platform {
namespace {

TEST(WindowsNames, RefusesWhatWindowsCannotHoldOrReadsAsADevice) {
  constexpr std::string_view refused[] = {
      "x?.txt", "a*b",        "a:b",   "a<b",    "a>b",     "a|b",         "a\"b",
      "a\\b",   "a/b",        "tab\t", "a.",     "a ",      "..",          ".",
      "",       "CON",        "con",   "Nul",    "NUL.txt", "nul.tar.gz",  "con .txt",
      "PRN",    "AUX.log",    "COM1",  "com9.x", "LPT0",    "lpt\xC2\xB9", "COM\xC2\xB3.txt",
      "CONIN$", "conout$.txt"};
  for (std::string_view name : refused) EXPECT_TRUE(is_refused_by_windows(name)) << name;
}

TEST(WindowsNames, AcceptsNamesThatOnlyLookLikeDevices) {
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

TEST(WindowsNames, OnlyWindowsTurnsARefusedNameIntoAnError) {
  const std::error_code refused = file_name_error("x?.txt");
  if constexpr (windows_paths) {
    EXPECT_EQ(refused.value(), 123);  // ERROR_INVALID_NAME
    EXPECT_EQ(refused.category(), std::system_category());
  } else {
    EXPECT_FALSE(refused);
  }
  EXPECT_FALSE(file_name_error("a.txt"));
}

}  // namespace
}  // namespace quillmere::platform
