/*
 * Stores staged parts in a temporary folder and checks the three places where the outcome shows:
 * the report page, the event log and the folder itself. A case first builds its parts, which
 * creates real staged files in the target folder, then passes them to a helper that sorts them
 * into open and parked ones, calls the store and renders the report it returns. Expected outcomes
 * are written once as plain text; the log must hold that text unchanged and the page must hold it
 * escaped. Cases that change the folder or the umask between staging and storing depend on that
 * order.
 */
#include "upload/store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/pages.hpp"
#include "support/temp_dir.hpp"
#include "web/page.hpp"
#include "web/part_names.hpp"
#include "web/staging_name.hpp"
#include "web/upload_report.hpp"

namespace quillmere::upload {
namespace {

using web::escape_html;
using web::render_upload_report_page;
using web::Site;

namespace fs = std::filesystem;

using Record = std::pair<std::string, std::string>;  // level, message
using Names = std::set<std::string>;
using test::read_file;
using test::write_file;

// The upload report page around the given outcome lines.
std::string upload_page(const std::vector<std::string>& lines) {
  std::vector<std::string> items;
  // Escaping happens here, so callers pass the same plain lines that they expect in the log.
  for (const std::string& line : lines) items.push_back(escape_html(line));
  return test::upload_report_page(items);
}

// The items of an upload report page, as they stand in the HTML.
std::vector<std::string> items(const std::string& page) {
  std::optional<std::vector<std::string>> found = test::list_page_items(page, "Upload Report");
  // A page that does not parse fails the test without stopping it; the empty list returned below
  // keeps the caller's comparison valid.
  EXPECT_TRUE(found) << "not an upload report page: " << page;
  return found.value_or(std::vector<std::string>{});
}

// The listing is not recursive but does include hidden files and subfolders, so a staging file
// left behind shows up as an extra name. A set makes the order of the directory entries
// irrelevant.
Names names_in(const fs::path& folder) {
  Names names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A fresh target folder and event log inside a temporary root; the root lets
// a test see that nothing was written beside the target folder.
class UploadStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir);
    events.emplace(logger::EventLog::open_file(log_path.string()), errors);
    site.target_dir = dir.string();
  }

  // A part as staging leaves it: its content in a staged file at once, kept
  // open while a slot is free and parked otherwise or when asked, or lost
  // with an error.
  struct Part {
    std::string name;
    // Empty when staging failed; error then says why.
    std::optional<platform::StagedFile> file;
    // The number behind the name the file was created under. run passes on this one and not the
    // number from its own second call to name_part.
    std::uint64_t staging = 0;
    bool parked = false;
    std::error_code error;
  };
  Part part(std::string name, std::string_view content) {
    const web::PartNames names = web::name_part(name);
    Part made{std::move(name), std::nullopt, names.staging, false, {}};
    std::error_code ec;
    // The file is created in the target folder itself, so that folder must exist when part is
    // called, and the umask in force at this moment applies to the file.
    made.file.emplace(platform::StagedFile::create(site.target_dir, names.staging_name, ec));
    EXPECT_FALSE(ec) << ec.message();
    // The result is an error code, so false means the whole write succeeded.
    EXPECT_FALSE(made.file->write(content));
    return made;
  }

  // Parts are appended to the fixture's handed_over and open_files, which are not cleared here. A
  // test that calls run more than once expects only the latest parts on the page, so it relies on
  // upload leaving both empty.
  std::string run(std::vector<Part> parts) {
    std::size_t open = 0;
    for (Part& given : parts) {
      StagedPart& staged = handed_over.emplace_back();
      // This must come before the name is moved into staged.filename below.
      const web::PartNames names = web::name_part(given.name);
      staged.may_store = names.may_store;
      staged.destination_at = names.destination_at;
      staged.filename = std::move(given.name);
      staged.error = given.error;
      staged.staging = given.staging;
      // A part without a file keeps its default content and takes no slot; its error is all that
      // upload learns about it.
      if (!given.file) continue;
      // Once the slots are used up, further parts are parked whether or not the test asked for it,
      // so put is never called without a free slot.
      if (given.parked || open == OpenStagedFiles::slots) {
        EXPECT_FALSE(given.file->park());
        staged.content = StagedPart::Content::parked;
      } else {
        staged.slot = open_files.put(std::move(*given.file));
        staged.content = StagedPart::Content::open;
        ++open;
      }
    }
    return render_upload_report_page(
        upload(site, UploadRequest{"127.0.0.1"}, handed_over, open_files, *events));
  }

  // Reads the log from its start, so records of earlier runs in the same test are included. Tests
  // that loop over cases therefore look at the last record only.
  std::vector<Record> records() const {
    std::vector<Record> out;
    std::istringstream log(read_file(log_path));
    for (std::string line; std::getline(log, line);) {
      // The level stands between the first " [" and the next "] ". In "t [INFO] m", open is 1 and
      // close is 7, so the level is the 4 characters from 3 and the message starts at 9. Brackets
      // later in the message, as in "[Errno 21]", do not matter.
      std::size_t open = line.find(" [");
      std::size_t close = line.find("] ", open);
      if (open == std::string::npos || close == std::string::npos) {
        ADD_FAILURE() << "malformed record: " << line;
        continue;
      }
      out.emplace_back(line.substr(open + 2, close - open - 2), line.substr(close + 2));
    }
    return out;
  }

  // name is what the client sent and stored is what it becomes in the target folder: "docs/a.txt"
  // and "a.txt" give "SUCCESS: docs/a.txt", the arrow, then the folder's path with "/a.txt".
  std::string line(std::string_view outcome, std::string_view name, std::string_view stored) {
    return std::string(outcome) + ": " + std::string(name) + " \u2192 " + site.target_dir + "/" +
           std::string(stored) + " (from 127.0.0.1)";
  }
  std::string success(std::string_view name) { return line("SUCCESS", name, name); }

  // Members are built in this order and destroyed in reverse. The paths below derive from temp, so
  // it must come first, and the folder then outlasts the log and the staged files in it.
  test::TempDir temp;
  fs::path root = temp.path();
  fs::path dir = root / "uploads";
  fs::path log_path = root / "events.log";
  Site site;
  logger::ErrorStream errors;
  std::optional<logger::EventLog> events;
  StagedParts handed_over;  ///< destroyed before the folder is removed
  OpenStagedFiles open_files;
};

TEST_F(UploadStoreTest, StoresEachFileAndReportsInRequestOrder) {
  std::vector<Part> parts;
  // Sent out of alphabetical order, so a report sorted by name would fail.
  parts.push_back(part("b.txt", "beta"));
  parts.push_back(part("a.txt", "alpha"));
  EXPECT_EQ(run(std::move(parts)), upload_page({success("b.txt"), success("a.txt")}));
  EXPECT_EQ(records(),
            (std::vector<Record>{{"INFO", success("b.txt")}, {"INFO", success("a.txt")}}));
  EXPECT_EQ(read_file(dir / "a.txt"), "alpha");
  EXPECT_EQ(read_file(dir / "b.txt"), "beta");
  EXPECT_EQ(names_in(dir), (Names{"a.txt", "b.txt"}));
}

// Few parts are synced one by one, many with one sync of the file system;
// both ways must store every part and report it in order.
TEST_F(UploadStoreTest, ManyPartsAreAllStoredInOrder) {
  for (int count : {3, 40}) {
    std::vector<Part> parts;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      // The count in the name keeps the two rounds apart, as in "3-0.txt" and "40-0.txt", so
      // neither replaces the other's files.
      std::string name = std::to_string(count) + "-" + std::to_string(i) + ".txt";
      parts.push_back(part(name, name));
      lines.push_back(success(name));
    }
    EXPECT_EQ(run(std::move(parts)), upload_page(lines)) << count;
    for (int i = 0; i < count; ++i) {
      std::string name = std::to_string(count) + "-" + std::to_string(i) + ".txt";
      EXPECT_EQ(read_file(dir / name), name);
    }
  }
  // 3 files from the first round and 40 from the second; a leftover staging file would raise the
  // number.
  EXPECT_EQ(names_in(dir).size(), 43u);
}

// A part whose descriptor was given back waits under a staging name; it must
// be synced and published like an open one, and its staging name must go.
TEST_F(UploadStoreTest, ParkedPartsAreStoredLikeOpenOnes) {
  for (int count : {3, 40}) {
    std::vector<Part> parts;
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      std::string name = "parked-" + std::to_string(count) + "-" + std::to_string(i);
      parts.push_back(part(name, name));
      // Every second part is parked, so both kinds alternate within one request: of 3 parts, 0 and
      // 2 are parked and 1 stays open.
      if (i % 2 == 0) {
        parts.back().parked = true;
      }
      lines.push_back(success(name));
    }
    EXPECT_EQ(run(std::move(parts)), upload_page(lines)) << count;
    for (int i = 0; i < count; ++i) {
      std::string name = "parked-" + std::to_string(count) + "-" + std::to_string(i);
      EXPECT_EQ(read_file(dir / name), name);
    }
  }
  EXPECT_EQ(names_in(dir).size(), 43u);
}

TEST_F(UploadStoreTest, PartWithoutNameAddsNothing) {
  std::vector<Part> parts;
  parts.push_back(part("a.txt", "alpha"));
  // An unnamed part is staged like the others and sits between two named ones, so the test shows
  // that it leaves no gap in the report and no file in the folder.
  parts.push_back(part("", "ignored"));
  parts.push_back(part("b.txt", "beta"));
  EXPECT_EQ(run(std::move(parts)), upload_page({success("a.txt"), success("b.txt")}));
  EXPECT_EQ(records(),
            (std::vector<Record>{{"INFO", success("a.txt")}, {"INFO", success("b.txt")}}));
  EXPECT_EQ(names_in(dir), (Names{"a.txt", "b.txt"}));
}

TEST_F(UploadStoreTest, OnlyUnnamedPartsGiveAnEmptyListAndNoRecord) {
  std::vector<Part> parts;
  parts.push_back(part("", "one"));
  parts.push_back(part("", "two"));
  EXPECT_EQ(run(std::move(parts)), upload_page({}));
  EXPECT_EQ(records(), std::vector<Record>{});
  EXPECT_EQ(names_in(dir), Names{});
}

TEST_F(UploadStoreTest, ReplacesFilesOfTheSameName) {
  struct Case {
    std::string label;
    std::vector<std::string> contents;  // one part named a.txt per entry
  };
  const Case cases[] = {
      {"over an existing file", {"new"}},
      {"second part of one request", {"first part", "second"}},
      {"by empty content", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Written anew for each row. Being longer than the new contents, it would leave a tail behind
    // if the file were overwritten in place without being cut.
    write_file(dir / "a.txt", "old content, longer than the new");
    std::vector<Part> parts;
    std::vector<std::string> lines;
    for (const std::string& content : c.contents) {
      parts.push_back(part("a.txt", content));
      lines.push_back(success("a.txt"));
    }
    EXPECT_EQ(run(std::move(parts)), upload_page(lines));
    // With two parts of one name both are reported as stored, and the later one's content remains.
    EXPECT_EQ(read_file(dir / "a.txt"), c.contents.back());
    EXPECT_EQ(names_in(dir), Names{"a.txt"});
  }
}

TEST_F(UploadStoreTest, ClientPathPartsAndDrivesAreDropped) {
  for (std::string name : {"docs/a.txt", "..\\a.txt", "C:\\Users\\x\\a.txt", "C:a.txt"}) {
    SCOPED_TRACE(name);
    // Removes the previous round's file, so the content read below must come from this round; in
    // the first round there is nothing to remove, which is no error.
    fs::remove(dir / "a.txt");
    std::vector<Part> parts;
    parts.push_back(part(name, name));
    const std::string expected = line("SUCCESS", name, "a.txt");
    EXPECT_EQ(run(std::move(parts)), upload_page({expected}));
    EXPECT_EQ(records().back(), (Record{"INFO", expected}));
    EXPECT_EQ(read_file(dir / "a.txt"), name);
    EXPECT_EQ(names_in(dir), Names{"a.txt"});
    // Shows that "..\\a.txt" did not climb out of the target folder.
    EXPECT_EQ(names_in(root), (Names{"uploads", "events.log"}));
  }
}

TEST_F(UploadStoreTest, NamesThatAreNoFileFailAndWriteNothing) {
  struct Case {
    std::string name, dest_path;
  };
  // "docs/" has nothing after its last separator, so the reported path ends at the folder's slash.
  const Case cases[] = {{"..", site.target_dir + "/.."}, {"docs/", site.target_dir + "/"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Part> parts;
    parts.push_back(part(c.name, "content"));
    const std::string page = run(std::move(parts));
    const std::vector<Record> logged = records();
    ASSERT_FALSE(logged.empty());
    const std::string& fail = logged.back().second;
    const std::string prefix = "FAIL: " + c.name + " \u2192 " + c.dest_path + " (from 127.0.0.1) (";
    // The wording of the reason is left open, but it may not be empty: a bare ")" after the prefix
    // makes the size exactly one more, which fails the check.
    EXPECT_TRUE(fail.starts_with(prefix) && fail.size() > prefix.size() + 1 && fail.ends_with(")"))
        << fail;
    EXPECT_EQ(logged.back().first, "ERROR");
    // The page must give the same reason as the log.
    EXPECT_EQ(page, upload_page({fail}));
    EXPECT_EQ(names_in(dir), Names{});
    EXPECT_EQ(names_in(root), (Names{"uploads", "events.log"}));
  }
}

// Names of the server's own staging files are hidden and swept, so a client
// may not store one; a name that only looks alike is an ordinary name.
TEST_F(UploadStoreTest, StagingNamesAreReservedAndLookAlikesAreStored) {
  const std::string reserved = ".quillmere-0123456789abcdef.part";
  std::vector<Part> parts;
  parts.push_back(part("docs/" + reserved, "taken for a leftover"));
  parts.push_back(part(".quillmere-notes.part", "notes"));
  // The folder part is dropped before the name is judged: the line shows the name as sent, while
  // the reason quotes only the reserved name.
  const std::string fail = line("FAIL", "docs/" + reserved, reserved) + " (Invalid file name: '" +
                           reserved + "' is reserved for files being received)";
  EXPECT_EQ(run(std::move(parts)), upload_page({fail, success(".quillmere-notes.part")}));
  EXPECT_EQ(records(),
            (std::vector<Record>{{"ERROR", fail}, {"INFO", success(".quillmere-notes.part")}}));
  EXPECT_EQ(names_in(dir), Names{".quillmere-notes.part"});
}

TEST_F(UploadStoreTest, ExistingFolderOfThatNameFailsBetweenStoredParts) {
  fs::create_directory(dir / "sub");
  std::vector<Part> parts;
  parts.push_back(part("a.txt", "alpha"));
  parts.push_back(part("sub", "not a folder"));
  parts.push_back(part("b.txt", "beta"));
  const std::string fail =
      line("FAIL", "sub", "sub") + " ([Errno 21] Is a directory: '" + site.target_dir + "/sub')";
  EXPECT_EQ(run(std::move(parts)), upload_page({success("a.txt"), fail, success("b.txt")}));
  EXPECT_EQ(records(),
            (std::vector<Record>{
                {"INFO", success("a.txt")}, {"ERROR", fail}, {"INFO", success("b.txt")}}));
  EXPECT_EQ(names_in(dir), (Names{"a.txt", "b.txt", "sub"}));
  // The part must not end up inside the folder whose name it shares.
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST_F(UploadStoreTest, FailedStagingLeavesTheExistingFileUntouched) {
  write_file(dir / "a.txt", "old");
  std::vector<Part> parts;
  // Built by hand because part would create a file; this is a part whose staging ran out of disk
  // space.
  parts.push_back(
      {"a.txt", std::nullopt, 0, false, std::make_error_code(std::errc::no_space_on_device)});
  const std::string fail = line("FAIL", "a.txt", "a.txt") +
                           " ([Errno 28] No space left on device: '" + site.target_dir + "/a.txt')";
  EXPECT_EQ(run(std::move(parts)), upload_page({fail}));
  EXPECT_EQ(records(), (std::vector<Record>{{"ERROR", fail}}));
  EXPECT_EQ(read_file(dir / "a.txt"), "old");
  EXPECT_EQ(names_in(dir), Names{"a.txt"});
}

TEST_F(UploadStoreTest, NameIsEscapedOnThePageButNotInTheLog) {
  std::vector<Part> parts;
  parts.push_back(part("a&b<c.txt", "x"));
  const std::string d = site.target_dir;
  // Spells out the escaped text and reads the raw items, since upload_page would build the
  // expectation with escape_html, the function under test here.
  EXPECT_EQ(items(run(std::move(parts))),
            std::vector<std::string>{"SUCCESS: a&amp;b&lt;c.txt \u2192 " + d +
                                     "/a&amp;b&lt;c.txt (from 127.0.0.1)"});
  EXPECT_EQ(records(), (std::vector<Record>{{"INFO", success("a&b<c.txt")}}));
  EXPECT_EQ(names_in(dir), Names{"a&b<c.txt"});
}

TEST_F(UploadStoreTest, MissingTargetFolderFailsEveryPart) {
  std::vector<Part> parts;
  parts.push_back(part("a.txt", "alpha"));
  parts.push_back(part("b.txt", "beta"));
  // Removed only after staging, which needs the folder. The parts are open by then, so the failure
  // arises while storing.
  fs::remove_all(dir);
  auto fail = [&](std::string_view name) {
    return line("FAIL", name, name) + " ([Errno 2] No such file or directory: '" + site.target_dir +
           "/" + std::string(name) + "')";
  };
  EXPECT_EQ(run(std::move(parts)), upload_page({fail("a.txt"), fail("b.txt")}));
  EXPECT_EQ(records(), (std::vector<Record>{{"ERROR", fail("a.txt")}, {"ERROR", fail("b.txt")}}));
  // Storing must not create the missing folder again.
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(UploadStoreTest, StoredFileGetsThePlainCreateMode) {
  struct Case {
    mode_t umask;
    fs::perms expected;
  };
  // A plain create asks for 0666 and the umask clears bits from it: 022 leaves 0644, 002 leaves
  // 0664. The second row replaces the first row's file, so it also shows that the old file's mode
  // is not carried over.
  const Case cases[] = {{022, static_cast<fs::perms>(0644)}, {002, static_cast<fs::perms>(0664)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.umask);
    std::vector<Part> parts;
    // The umask belongs to the whole process, so it is changed only while the file is staged and
    // restored before storing. The mode must therefore come from the staged file's creation.
    const mode_t saved = ::umask(c.umask);
    parts.push_back(part("a.txt", "alpha"));
    ::umask(saved);
    run(std::move(parts));
    EXPECT_EQ(fs::status(dir / "a.txt").permissions(), c.expected);
  }
}

}  // namespace
}  // namespace quillmere::upload
