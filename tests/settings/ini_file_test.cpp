/*
 * Checks the INI layer in two stages. parse_ini keeps values as written and records line numbers,
 * while lookup falls back to DEFAULT and expands references. Errors from either stage carry the
 * file name passed in.
 */
#include "settings/ini_file.hpp"

#include <gtest/gtest.h>

namespace quillmere::settings {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(ParseIni, KeepsSectionsInFileOrderWithRawValues) {
  const IniFile file = parse_ini(
      "; top\n"
      "[DEFAULT]\n"
      "Base = E:\n"
      "\n"
      "[settings]\n"
      "target_dir = %(base)s\n"
      "  more\n"
      "[web]\n");
  ASSERT_EQ(file.sections.size(), 3u);
  EXPECT_EQ(file.sections[0].name, "DEFAULT");
  EXPECT_EQ(file.sections[0].line, 2);
  EXPECT_EQ(file.sections[0].entries, (Entries{{"base", "E:"}}));
  EXPECT_EQ(file.sections[1].name, "settings");
  EXPECT_EQ(file.sections[1].line, 5);
  // Still unexpanded: the parser strips the indent of a continuation line and joins it with a line
  // feed.
  EXPECT_EQ(file.sections[1].entries, (Entries{{"target_dir", "%(base)s\nmore"}}));
  EXPECT_EQ(file.sections[2].name, "web");
  EXPECT_EQ(file.sections[2].line, 8);
  EXPECT_TRUE(file.sections[2].entries.empty());
  // The result points into `file`, so it is usable only while `file` lives.
  EXPECT_EQ(find_section(file, "web"), &file.sections[2]);
  EXPECT_EQ(find_section(file, "Web"), nullptr);
}

TEST(ParseIni, NamesTheGivenFileInMessages) {
  try {
    parse_ini("[a]\n[a]\n", "other.ini");
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_EQ(std::string(e.what()),
              "other.ini line 2: section [a] appears twice (first at line 1)");
  }
}

// A DEFAULT value is expanded in the section it is looked up for, not in DEFAULT.
TEST(Lookup, ExpandsDefaultValuesInTheAskingSection) {
  const IniFile file = parse_ini(
      "[DEFAULT]\n"
      "path = %(root)s/in\n"
      "[a]\n"
      "root = A\n"
      "[b]\n"
      "root = B\n"
      "own = x\n");
  const IniSection& a = *find_section(file, "a");
  const IniSection& b = *find_section(file, "b");
  const IniSection& fallback = *find_section(file, "DEFAULT");
  // Section a has no path of its own, so DEFAULT supplies %(root)s/in, and root = A from the
  // asking section makes it A/in.
  EXPECT_EQ(lookup(file, a, "path"), "A/in");
  EXPECT_EQ(lookup(file, b, "path"), "B/in");
  EXPECT_EQ(lookup(file, b, "own"), "x");
  // Only DEFAULT serves as a fallback; a key of section b stays invisible from a.
  EXPECT_EQ(lookup(file, a, "own"), std::nullopt);
  try {
    // With DEFAULT itself asking, root is nowhere to be found, and the message gives the line of
    // path.
    lookup(file, fallback, "path", "other.ini");
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("other.ini line 2: [DEFAULT] path: %(root)s names no key"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace quillmere::settings
