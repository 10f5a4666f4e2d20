// The server on the machine's own file system with its calls recorded by
// strace, and the order of those calls checked (powercut/call_rules.hpp).
// This reaches what the power-cut file system cannot: the unnamed files
// (O_TMPFILE) that ext4, XFS, Btrfs and tmpfs offer, and the one syncfs that
// a request of many parts takes there. A first start that makes three folder
// levels, a new file, a replacement with a second file, ten parts and a
// 3 MiB part are uploaded one request at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "powercut/call_rules.hpp"
#include "powercut/call_trace.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/upload_form.hpp"

namespace quillmere::test {
namespace {

namespace fs = std::filesystem;

/// The calls the rules look at; the rest stay out of the trace.
constexpr const char* traced_calls =
    "trace=open,openat,creat,close,write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,"
    "fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,link,linkat,unlink,unlinkat,mkdir,"
    "mkdirat,rmdir,sendmsg,sendto,sendmmsg,sendfile";

/// Why strace cannot record a program here, or nullopt when it can.
std::optional<std::string> strace_unavailable() {
  FILE* probe = ::popen("strace -f -o /dev/null true 2>&1", "r");
  if (probe == nullptr) return std::string("strace cannot be run here");
  std::string said;
  char buf[512];
  while (std::fgets(buf, sizeof buf, probe) != nullptr) said += buf;
  const int status = ::pclose(probe);
  if (status == 0) return std::nullopt;
  if (said.find("not found") != std::string::npos || WEXITSTATUS(status) == 127) {
    return std::string("no strace on PATH (Debian: strace)");
  }
  return "strace cannot record a program here (tracing not permitted?): " + said;
}

/// The process strace started (the server), once it is there.
pid_t traced_child(pid_t tracer) {
  const std::string path =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  pid_t child = 0;
  std::ifstream(path) >> child;
  return child;
}

std::string content(const std::string& name, std::size_t size) {
  std::string text;
  while (text.size() < size) text += name + ";";
  return text.substr(0, size);
}

TEST(CallOrder, ServerSyncsBeforeItNamesOrAnswersOnTheMachinesFileSystem) {
  if (auto why = strace_unavailable()) GTEST_SKIP() << *why;
  TempDir dir;
  const fs::path run = dir.path() / "run", target = dir.path() / "a" / "b" / "uploads",
                 log = run / "upload_server.log", trace = dir.path() / "trace.txt";
  fs::create_directories(run);
  write_file(run / "config.ini", "[settings]\nport = 0\ntarget_dir = " + target.string() +
                                     "\nlog_file = " + log.string() + "\n");
  std::vector<std::vector<FormPart>> requests = {
      {{"a.txt", content("a.txt", 3000)}},
      {{"a.txt", content("a.txt new", 4000)}, {"b.txt", content("b.txt", 10)}},
      {},
      {{"big.bin", content("big.bin", 3u << 20)}}};
  for (int i = 0; i < 10; ++i) {
    const std::string name = "p" + std::to_string(i) + ".txt";
    requests[2].push_back({name, content(name, 500 + 50 * i)});
  }

  Launch launch;
  launch.dir = run;
  launch.wrapper = {"strace", "-f", "-y", "-s", "64", "-e", traced_calls, "-o", trace.string()};
  // The leak check of a sanitizer build cannot run under a tracer.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  launch.env = {"ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
                (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0"};
  ServerProcess server(launch);
  std::size_t lines = 0;
  for (const auto& files : requests) {
    Response response = test::exchange(server.port(), form_post(files));
    for (const FormPart& file : files) {
      EXPECT_NE(response.body.find("SUCCESS: " + *file.filename + " "), std::string::npos)
          << response.body;
      ++lines;
    }
  }
  const pid_t child = traced_child(server.pid());
  ASSERT_GT(child, 0) << "strace started no server";
  ::kill(child, SIGTERM);
  EXPECT_TRUE(is_success(server.wait_exit())) << server.stderr_text();

  const CallCheck check =
      check_call_order(parse_trace(read_file(trace)), {target.string(), log.string()});
  for (const std::string& fault : check.faults) ADD_FAILURE() << fault;
  // The rules saw what they are about: every answer and every stored name.
  EXPECT_GE(check.answers, requests.size());
  EXPECT_GE(check.stored, lines);
  // Where the file system offers them, the server's own paths ran.
  const int probe = ::open(target.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    EXPECT_GT(check.unnamed_files, 0u) << "the server staged no unnamed file where it could";
  }
  struct statfs info {};
  ASSERT_EQ(::statfs(target.c_str(), &info), 0);
  const auto type = static_cast<unsigned long>(info.f_type);
  if (type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == BTRFS_SUPER_MAGIC) {
    EXPECT_GT(check.file_system_syncs, 0u) << "ten parts were not synced by one syncfs";
  }
  std::cout << "calls checked: " << check.answers << " answers, " << check.stored
            << " stored names, " << check.unnamed_files << " unnamed files, "
            << check.file_system_syncs << " syncfs" << std::endl;
}

}  // namespace
}  // namespace quillmere::test
