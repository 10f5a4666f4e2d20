// An upload whose staging fails part way (the kernel gives no random number
// for the second part's staging name, say) fails as a whole before anything
// is stored: the file it would have replaced is untouched, nothing is left
// behind, and no outcome line claims a part was stored.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "log/error_stream.hpp"
#include "log/event_log.hpp"
#include "support/temp_dir.hpp"
#include "upload/failing_calls.hpp"
#include "upload/upload.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

TEST(UploadFailures, AFailedStagingStepFailsTheUploadBeforeAnythingIsStored) {
  test::TempDir temp;
  const fs::path dir = temp.path() / "uploads";
  const fs::path log = temp.path() / "events.log";
  fs::create_directory(dir);
  test::write_file(dir / "first.txt", "old content");
  logger::ErrorStream errors;
  logger::EventLog events(logger::EventLog::open_file(log.string()), errors);
  work::BlockingWork work;
  DescriptorBudget descriptors(1024);
  BufferPool buffers(8);
  Services services{work, descriptors, buffers, events};
  web::Site site;
  site.target_dir = dir.string();

  const std::vector<std::string> names = {"first.txt", "second.txt"};
  std::error_code failure;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Upload upload(site, services, co_await asio::this_coro::executor);
        // Each part's staging name takes one random number: the second fails.
        test::fail_random_call(2, EAGAIN);
        for (const std::string& name : names) {
          char* buffer = co_await upload.take_buffer();
          const std::string content = "new " + name;
          std::memcpy(buffer, content.data(), content.size());
          DiskSteps steps;
          steps.begin(name);
          steps.data(std::string_view(buffer, content.size()));
          steps.end();
          upload.hand_over(buffer, std::move(steps));
        }
        const UploadRequest request{"127.0.0.1"};  // a temporary in co_await: a GCC 12 fault
        try {
          co_await upload.commit(request);
        } catch (const std::system_error& e) {
          failure = e.code();
        }
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  test::fail_random_call(0, 0);

  EXPECT_EQ(failure, std::errc::resource_unavailable_try_again);
  std::map<std::string, std::string> folder;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    folder[entry.path().filename().string()] = test::read_file(entry.path());
  }
  EXPECT_EQ(folder, (std::map<std::string, std::string>{{"first.txt", "old content"}}));
  EXPECT_EQ(test::read_file(log), "");
}

}  // namespace
}  // namespace quillmere::upload
