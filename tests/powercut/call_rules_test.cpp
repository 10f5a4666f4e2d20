// The call-order rules over small traces in strace's own form: each broken
// rule is found, and a server that keeps them passes.
#include "powercut/call_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "powercut/call_trace.hpp"

namespace quillmere::test {
namespace {

// The traces share these paths. The log lies outside the target folder, so appending to it does
// not count as writing a stored file in place.
const TracedServer server{"/t/up", "/t/run/upload_server.log"};

// The start: three folder levels made and synced into their parents, the
// event log opened and its folder synced.
const std::string start =
    "1 mkdir(\"/t/a\", 0777) = 0\n"
    "1 mkdir(\"/t/a/b\", 0777) = 0\n"
    "1 openat(AT_FDCWD</>, \"/t/a\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3</t/a>\n"
    "1 fsync(3</t/a>) = 0\n"
    "1 close(3</t/a>) = 0\n"
    "1 openat(AT_FDCWD</>, \"/t\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3</t>\n"
    "1 fsync(3</t>) = 0\n"
    "1 close(3</t>) = 0\n"
    "1 openat(AT_FDCWD</>, \"/t/run/upload_server.log\", O_WRONLY|O_CREAT|O_APPEND|O_CLOEXEC, "
    "0666) = 4</t/run/upload_server.log>\n"
    "1 openat(AT_FDCWD</>, \"/t/run/\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3</t/run>\n"
    "1 fsync(3</t/run>) = 0\n"
    "1 close(3</t/run>) = 0\n";

// One part staged unnamed, synced, named and put in place, the folder synced,
// the record written and synced, the answer sent.
const std::string unnamed =
    "2 openat(AT_FDCWD</>, \"/t/up\", O_WRONLY|O_CLOEXEC|O_TMPFILE, 0666) = 7</t/up/#12>(deleted)\n"
    "2 write(7</t/up/#12>(deleted), \"hello\", 5) = 5\n";
// A piece of its own, so that the cases can move it, drop it or let it fail.
const std::string data_sync = "2 fdatasync(7</t/up/#12>(deleted)) = 0\n";
// Links through descriptor 7, which `unnamed` leaves open; closed before this, the checker could
// not tell which file got the name. The new name is a staging name, so the data need not be synced
// yet.
const std::string link_staging =
    "2 linkat(AT_FDCWD</>, \"/proc/self/fd/7\", AT_FDCWD</>, "
    "\"/t/up/.quillmere-0123456789abcdef.part\", AT_SYMLINK_FOLLOW) = 0\n";
// The data rule is judged here, where the file gets its stored name.
const std::string rename_in =
    "2 rename(\"/t/up/.quillmere-0123456789abcdef.part\", \"/t/up/a.txt\") = 0\n";
// Has to follow the rename: a folder sync that began earlier does not cover the new name.
const std::string folder_sync =
    "2 openat(AT_FDCWD</>, \"/t/up\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 8</t/up>\n"
    "2 fsync(8</t/up>) = 0\n"
    "2 close(8</t/up>) = 0\n";
// The dots after the quote are how strace marks a cut string; the SUCCESS mark stands before the
// cut, where the checker can find it.
const std::string record =
    "2 write(4</t/run/upload_server.log>, \"2027-01-04 09:22:28,867 [INFO] SUCCESS: a.txt "
    "\\342\\206\\222 /t/up/a.txt\"..., 70) = 70\n";
const std::string log_sync = "2 fdatasync(4</t/run/upload_server.log>) = 0\n";
// The nested braces and quoted commas also try the argument splitting. The checker needs just the
// first argument, whose "socket:" makes this an answer.
const std::string answer =
    "3 sendmsg(9<socket:[1485996]>, {msg_name=NULL, msg_iov=[{iov_base=\"HTTP/1.1 200 \", "
    "iov_len=13}], msg_iovlen=1}, MSG_NOSIGNAL) = 13\n";

// `trace` is put together from the pieces above, and the expected fault is a substring, so it need
// not repeat the line number and call name that the checker appends.
struct Case {
  const char* name;
  std::string trace;
  std::string fault;  ///< a part of the one fault expected; empty: none
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of its
// long trace.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<Case> cases = {
    {"KeptRules",
     start + unnamed + data_sync + link_staging + rename_in + folder_sync + record + log_sync +
         answer,
     ""},
    {"RenameBeforeTheDataSync",
     start + unnamed + link_staging + rename_in + data_sync + folder_sync + record + log_sync +
         answer,
     "put under the stored name '/t/up/a.txt' before its data was synced"},
    {"UnnamedFileLinkedInPlaceUnsynced",
     start + unnamed +
         "2 linkat(7</t/up/#12>(deleted), \"\", AT_FDCWD</>, \"/t/up/a.txt\", AT_EMPTY_PATH) = "
         "0\n" +
         folder_sync + record + log_sync + answer,
     "before its data was synced"},
    {"SyncfsAfterTheLastWriteSyncsTheData",
     start + unnamed + link_staging + "2 syncfs(8</t/up>) = 0\n" + rename_in + folder_sync +
         record + log_sync + answer,
     ""},
    {"SyncfsBeforeTheLastWriteDoesNot",
     start + "2 syncfs(8</t/up>) = 0\n" + unnamed + link_staging + rename_in + folder_sync +
         record + log_sync + answer,
     "before its data was synced"},
    {"FailedDataSyncSyncsNothing",
     start + unnamed + "2 fdatasync(7</t/up/#12>(deleted)) = -1 EIO (Input/output error)\n" +
         link_staging + rename_in + folder_sync + record + log_sync + answer,
     "before its data was synced"},
    {"SyncStillRunningWhenTheRenameBegins",
     start + unnamed + "2 fdatasync(7</t/up/#12>(deleted) <unfinished ...>\n" + "4 " +
         link_staging.substr(2) + "4 " + rename_in.substr(2) + "2 <... fdatasync resumed>) = 0\n" +
         folder_sync + record + log_sync + answer,
     "before its data was synced"},
    {"RecordBeforeTheFolderSync",
     start + unnamed + data_sync + link_staging + rename_in + record + folder_sync + log_sync +
         answer,
     "a SUCCESS record was written while the name '/t/up/a.txt' was not synced"},
    {"AnswerBeforeTheRecordIsSynced",
     start + unnamed + data_sync + link_staging + rename_in + folder_sync + record + answer +
         log_sync,
     "the event log's last record was not synced"},
    {"OnlyTheInnermostNewFolderSynced",
     "1 mkdir(\"/t/a\", 0777) = 0\n1 mkdir(\"/t/a/b\", 0777) = 0\n"
     "1 openat(AT_FDCWD</>, \"/t/a\", O_RDONLY|O_CLOEXEC|O_DIRECTORY) = 3</t/a>\n1 fsync(3</t/a>) "
     "= 0\n" +
         answer,
     "the name '/t/a' was not synced"},
    {"NewEventLogNotSyncedIntoItsFolder",
     "1 openat(AT_FDCWD</>, \"/t/run/upload_server.log\", O_WRONLY|O_CREAT|O_APPEND|O_CLOEXEC, "
     "0666) = "
     "4</t/run/upload_server.log>\n" +
         answer,
     "the name '/t/run/upload_server.log' was not synced"},
    {"StoredFileWrittenInPlace",
     start + "2 openat(AT_FDCWD</>, \"/t/up/a.txt\", O_WRONLY|O_CREAT|O_TRUNC|O_CLOEXEC, 0666) = "
             "7</t/up/a.txt>\n",
     "the stored name '/t/up/a.txt' was opened for writing"},
    {"StoredFileRemoved", start + "2 unlink(\"/t/up/a.txt\") = 0\n",
     "the stored name '/t/up/a.txt' was removed"},
};

class CallRules : public ::testing::TestWithParam<Case> {};

TEST_P(CallRules, FindBrokenRules) {
  const Case& c = GetParam();
  CallCheck check = check_call_order(parse_trace(c.trace), server);
  // An empty `fault` demands a trace with no faults at all, so a rule that is too strict fails
  // here as well.
  if (c.fault.empty()) {
    EXPECT_TRUE(check.faults.empty()) << ::testing::PrintToString(check.faults);
  } else {
    // ASSERT rather than EXPECT, because front() on an empty vector is undefined.
    ASSERT_FALSE(check.faults.empty()) << "no fault found";
    EXPECT_NE(check.faults.front().find(c.fault), std::string::npos) << check.faults.front();
  }
}

// The case names become parts of test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CallRules, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallTrace, JoinsInterruptedCallsAndReadsDescriptors) {
  const std::vector<Call> calls = parse_trace(
      "7 fdatasync(34</t/up/#1096>(deleted) <unfinished ...>\n"
      "8 rename(\"/t/a \\\"b\\\", c\", \"/t/d\") = 0\n"
      "7 <... fdatasync resumed>)          = 0\n"
      "8 openat(AT_FDCWD</t>, \"x\", O_RDONLY) = 5</t/x>\n"
      "8 +++ exited with 0 +++\n");
  // Five lines give three calls: the two halves join into one, and the exit notice gives none. The
  // indexing below depends on this count.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "fdatasync");
  // The sync comes first though its end was read after the rename, since calls are sorted by where
  // they began.
  EXPECT_EQ(calls[0].begin, 0u);
  EXPECT_EQ(calls[0].end, 2u);
  EXPECT_EQ(calls[0].args[0].fd, 34);
  EXPECT_EQ(calls[0].args[0].path, "/t/up/#1096");
  EXPECT_TRUE(calls[0].args[0].deleted);
  // The escaped quotes and the comma inside the string must not split the argument.
  EXPECT_EQ(calls[1].args[0].path, "/t/a \"b\", c");
  EXPECT_EQ(calls[2].result, 5);
  EXPECT_EQ(calls[2].result_path, "/t/x");
  // "x" is relative, so it is joined to the folder shown beside AT_FDCWD.
  EXPECT_EQ(resolve(calls[2].args[0], calls[2].args[1].path), "/t/x");
}

}  // namespace
}  // namespace quillmere::test
