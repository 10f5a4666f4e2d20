/*
 * Checks the warnings that come with settings read from text, and that they leave the values
 * alone. Three helpers build the expected sentences from a line number and names, so a table row
 * states only what differs. The table compares whole lists, and its rows with an empty list fix
 * which similar cases must stay silent.
 */
#include "settings/settings_warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.hpp"

namespace quillmere::settings {
namespace {

struct WarningCase {
  const char* name;
  const char* text;
  std::vector<std::string> want;  ///< the warnings, whole, in order
};

// Joined straight after the closing quote of the key, hence the leading semicolon. It lists the
// valid keys, so it has to follow the wording of the real warning.
const char* const keys_note = "; it is ignored (the keys are target_dir, port and log_file)";

std::string unknown(int line, const std::string& key) {
  return "config.ini line " + std::to_string(line) + ": [settings] has no key \"" + key + "\"" +
         keys_note;
}

// The table expects this for a section that differs from [settings] in case or by one letter, and
// just when no [settings] exists. [settingsx] draws it, [settings2] does not.
std::string near_miss(int line, const std::string& section) {
  return "config.ini line " + std::to_string(line) + ": section [" + section +
         "] is not [settings] (section names are case-sensitive), so its keys are ignored and "
         "the defaults apply";
}

// `value` is the text after expansion. With q holding one double quote, %(q)sdrop%(q)s becomes
// "drop" with its quotes, reported at the line of target_dir, not of q.
std::string quoted(int line, const std::string& key, const std::string& value) {
  return "config.ini line " + std::to_string(line) + ": " + key + " is " + value +
         " with its quotes, which become part of the path (write it without quotes)";
}

TEST(SettingsWarnings, Table) {
  const std::vector<WarningCase> cases = {
      {"the three keys", "[settings]\ntarget_dir = d\nport = 0\nlog_file = l\n", {}},
      {"no file text", "", {}},
      {"a misspelt key", "[settings]\nport = 0\nprot = 8001\n", {unknown(3, "prot")}},
      {"keys in file order",
       "[settings]\nTarget = x\nport = 0\nlog = y\n",
       {unknown(2, "target"), unknown(4, "log")}},
      {"keys DEFAULT supplies", "[DEFAULT]\nshared = 1\n[settings]\nport = 0\n", {}},
      {"a key kept for a reference",
       "[settings]\nbase = E:\\share\ntarget_dir = %(BASE)s\\in\n",
       {}},
      {"a key DEFAULT refers to",
       "[DEFAULT]\nlog_file = %(name)s.log\n[settings]\nname = up\n",
       {}},
      {"keys of other sections", "[settings]\nport = 0\n[other]\nprot = 1\n", {}},
      {"a capital letter", "[Settings]\nport = 9000\n", {near_miss(1, "Settings")}},
      {"all capitals", "[other]\n[SETTINGS]\n", {near_miss(2, "SETTINGS")}},
      {"a letter short", "[setting]\nport = 9000\n", {near_miss(1, "setting")}},
      {"a letter more", "[settingsx]\n", {near_miss(1, "settingsx")}},
      {"a near miss beside [settings]", "[settings]\nport = 0\n[Settings]\n", {}},
      {"other sections", "[server]\n[settings2]\n[ settings ]\n[set]\n", {}},
      {"target_dir in double quotes",
       "[settings]\ntarget_dir = \"./drop q\"\n",
       {quoted(2, "target_dir", "\"./drop q\"")}},
      {"log_file in single quotes",
       "[settings]\nlog_file = 'up.log'\n",
       {quoted(2, "log_file", "'up.log'")}},
      {"a quoted value from DEFAULT",
       "[DEFAULT]\nlog_file = \"x\"\n[settings]\n",
       {quoted(2, "log_file", "\"x\"")}},
      {"quotes made by a reference",
       "[settings]\nq = \"\ntarget_dir = %(q)sdrop%(q)s\n",
       {quoted(3, "target_dir", "\"drop\"")}},
      {"quotes that do not pair", "[settings]\ntarget_dir = \"drop'\nlog_file = \"\n", {}},
      {"quotes inside", "[settings]\ntarget_dir = my \"drop\" folder\n", {}},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_settings_text(c.text).warnings, c.want);
  }
}

TEST(SettingsWarnings, TheValuesStayAsTheRulesGiveThem) {
  const SettingsRead read =
      read_settings_text("[settings]\nprot = 8001\ntarget_dir = \"./drop q\"\n");
  EXPECT_EQ(read.values.port, "8000");
  EXPECT_EQ(read.values.target_dir, "\"./drop q\"");
  // One warning is for the unknown key prot, the other for the quoted target_dir.
  EXPECT_EQ(read.warnings.size(), 2u);
  EXPECT_EQ(read_settings_text("[Settings]\nport = 9000\n").values.port, "8000");
}

}  // namespace
}  // namespace quillmere::settings
