// An upload whose staging fails part way (the kernel gives no random number
// for the second part's staging name, say) fails as a whole before anything
// is stored: the file it would have replaced is untouched, nothing is left
// behind, and no outcome line claims a part was stored.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "support/form_body.hpp"
#include "support/temp_dir.hpp"
#include "upload/failing_calls.hpp"
#include "upload/incoming_upload.hpp"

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
  web::Site site;
  site.target_dir = dir.string();
  work::BlockingWork work{2};
  DescriptorBudget descriptors{1024};
  BufferPool buffers{8};
  PartBudget part_budget{PartBudget::size_for(0)};
  logger::ErrorStream errors;
  logger::EventLog events(logger::EventLog::open_file(log.string()), errors);
  logger::AccessLog access;
  Services services{site, work, descriptors, buffers, part_budget, events, access, errors};
  // Ten small parts (the last two parked under their staging names, as an
  // upload keeps eight open) and a large one fill the first receive buffer;
  // "second.txt" begins in the next, staged by a job of its own, and the
  // last part reaches a third, which comes with the commit.
  std::vector<test::FormPart> parts = {test::file_part("first.txt", "new first")};
  for (int i = 1; i < 10; ++i) parts.push_back(test::file_part("p" + std::to_string(i), "p"));
  const std::string large(IncomingUpload::buffer_bytes, 'l');
  parts.push_back(test::file_part("large.bin", large));
  parts.push_back(test::file_part("second.txt", "s"));
  parts.push_back(test::file_part("third.bin", large));
  const std::string body = test::form_body(parts);
  constexpr int second_part = 12;  // each part's staging name takes one random number

  std::error_code failure;
  int left_staged = 0;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        IncomingUpload incoming(services, co_await asio::this_coro::executor, test::form_boundary);
        test::fail_random_call(second_part, EAGAIN);
        std::size_t sent = 0;
        FormVerdict verdict = FormVerdict::reading;
        while (verdict == FormVerdict::reading) {
          std::span<char> room = co_await incoming.room();
          const std::size_t n = std::min(room.size(), body.size() - sent);
          std::memcpy(room.data(), body.data() + sent, n);
          sent += n;
          verdict = co_await incoming.arrived(n, sent == body.size());
        }
        EXPECT_EQ(verdict, FormVerdict::complete);
        // Named, not a temporary: g++ 12 frees a temporary of a co_await twice.
        const UploadRequest request{"127.0.0.1"};
        try {
          co_await incoming.commit(request);
        } catch (const std::system_error& e) {
          failure = e.code();
        }
        // Removed on the lane, not left for the upload's end on this thread.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
          left_staged += entry.path().filename().string() == "first.txt" ? 0 : 1;
        }
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  test::fail_random_call(0, 0);

  EXPECT_EQ(failure, std::errc::resource_unavailable_try_again);
  EXPECT_EQ(left_staged, 0);
  std::map<std::string, std::string> folder;  // name, content (a large one by its size)
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string content = test::read_file(entry.path());
    folder[entry.path().filename().string()] =
        content.size() <= 64 ? content : std::to_string(content.size()) + " bytes";
  }
  EXPECT_EQ(folder, (std::map<std::string, std::string>{{"first.txt", "old content"}}));
  EXPECT_EQ(test::read_file(log), "");
}

}  // namespace
}  // namespace quillmere::upload
