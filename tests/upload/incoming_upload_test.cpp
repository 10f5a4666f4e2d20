// One upload fed its body in process, as the HTTP side feeds it: into the
// room it lends, in reads of any size, with silences between them. What the
// form comes to is its verdict; a complete one is stored and reported, and
// anything else leaves the folder as it was.
#include "upload/incoming_upload.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/form_body.hpp"
#include "support/temp_dir.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using test::file_part;
using test::form_body;

// Feeds `body` to `incoming` in reads as large as its room, the body
// complete with its last byte only when `ends`; returns the verdict.
asio::awaitable<FormVerdict> feed_into(IncomingUpload& incoming, std::string_view body, bool ends) {
  FormVerdict verdict = FormVerdict::reading;
  while (verdict == FormVerdict::reading && !body.empty()) {
    std::span<char> room = co_await incoming.room();
    const std::size_t n = std::min(room.size(), body.size());
    std::memcpy(room.data(), body.data(), n);
    body.remove_prefix(n);
    verdict = co_await incoming.arrived(n, ends && body.empty());
  }
  co_return verdict;
}

// What feeding one body came to.
struct Fed {
  FormVerdict verdict = FormVerdict::reading;
  std::vector<std::string> lines;  ///< the outcome lines, when complete
  /// The folder's names once abort() returned, while the upload still lives.
  std::vector<std::string> after_abort;
};

class IncomingUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir);
    site.target_dir = dir.string();
  }

  // Feeds `body` in reads of at most `read_size` bytes, falling silent after
  // each of the offsets `silences` (ascending), then commits a complete form
  // or aborts any other.
  Fed feed(const std::string& body, std::size_t read_size, std::vector<std::size_t> silences = {}) {
    Fed fed;
    asio::io_context io;
    std::exception_ptr failure;
    auto run = [&]() -> asio::awaitable<void> {
      IncomingUpload incoming(services, co_await asio::this_coro::executor, test::form_boundary);
      std::size_t sent = 0;
      auto silence = silences.begin();
      while (fed.verdict == FormVerdict::reading) {
        std::span<char> room = co_await incoming.room();
        EXPECT_FALSE(room.empty());
        if (silence != silences.end() && *silence == sent) {
          ++silence;
          fed.verdict = co_await incoming.go_quiet();
          EXPECT_FALSE(incoming.holds_room());
          EXPECT_EQ(buffers.in_use(), 0u) << "a silent upload holds a buffer";
          continue;
        }
        const std::size_t until = silence != silences.end() ? *silence : body.size();
        const std::size_t n = std::min({room.size(), read_size, until - sent});
        std::memcpy(room.data(), body.data() + sent, n);
        sent += n;
        fed.verdict = co_await incoming.arrived(n, sent == body.size());
      }
      if (fed.verdict != FormVerdict::complete) {
        co_await incoming.abort();
        fed.after_abort = names_in_folder();
        co_return;
      }
      // Named, not a temporary: g++ 12 frees a temporary of a co_await twice.
      const UploadRequest request{"127.0.0.1"};
      web::UploadReport upload_report = co_await incoming.commit(request);
      for (std::size_t i = 0; i < upload_report.outcomes.size(); ++i) {
        fed.lines.push_back(upload_report.line(i));
      }
    };
    asio::co_spawn(io, run(), [&](std::exception_ptr e) { failure = e; });
    io.run();
    if (failure) std::rethrow_exception(failure);
    return fed;
  }

  std::string success(std::string_view name) {
    return "SUCCESS: " + std::string(name) + " \u2192 " + site.target_dir + "/" +
           std::string(name) + " (from 127.0.0.1)";
  }

  std::vector<std::string> names_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir temp;
  fs::path dir = temp.path() / "uploads";
  web::Site site;
  work::BlockingWork work{2};
  DescriptorBudget descriptors{1024};
  BufferPool buffers{8};
  PartBudget parts{PartBudget::size_for(0)};
  logger::ErrorStream errors;
  logger::EventLog events{logger::EventLog::open_file((temp.path() / "events.log").string()),
                          errors};
  logger::AccessLog access;
  Services services{site, work, descriptors, buffers, parts, events, access, errors};
};

// Contents that span receive buffers, with a tail that looks like the start
// of a delimiter at a buffer's end, arrive whole in whatever reads they come.
TEST_F(IncomingUploadTest, PartsAcrossBuffersAreStoredWholeHoweverTheyAreRead) {
  const std::size_t buffer = IncomingUpload::buffer_bytes;
  std::string big(2 * buffer + 1234, 'b');
  big.replace(buffer - 40, 4, "\r\n--");  // a delimiter's start, cut off by the buffer's end
  const std::string small = "small";
  const std::string body =
      form_body({file_part("big.bin", big), file_part("small.txt", small), file_part("", "")});
  for (std::size_t read_size : {body.size(), std::size_t{4097}, std::size_t{65536}}) {
    SCOPED_TRACE(read_size);
    Fed fed = feed(body, read_size);
    ASSERT_EQ(fed.verdict, FormVerdict::complete);
    EXPECT_EQ(fed.lines, (std::vector<std::string>{success("big.bin"), success("small.txt")}));
    EXPECT_EQ(test::read_file(dir / "big.bin"), big);
    EXPECT_EQ(test::read_file(dir / "small.txt"), small);
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"big.bin", "small.txt"}));
  }
}

// An upload whose socket falls silent gives back every buffer, whatever it
// was in the middle of, and its parts are stored whole once the rest comes.
TEST_F(IncomingUploadTest, AnUploadThatFallsSilentHoldsNoBufferAndLosesNoByte) {
  const std::size_t buffer = IncomingUpload::buffer_bytes;
  const std::string big(3 * buffer + 777, 'b');
  const std::string body = form_body(
      {file_part("a.txt", "first"), file_part("big.bin", big), file_part("c.txt", "last")});
  const std::size_t delimiter = body.find("\r\n" + test::delimiter(), 10);
  const std::size_t header = body.find("filename=\"big.bin\"");
  const struct {
    const char* what;
    std::vector<std::size_t> silences;
  } cases[] = {
      {"before the first byte", {0}},
      {"inside the first delimiter", {5}},
      {"inside a part header", {header}},
      {"inside a delimiter after content", {delimiter + 3}},
      {"with buffers on their way to the disk", {2 * buffer + 100}},
      {"before the closing delimiter", {body.size() - 10}},
      {"again and again", {0, 5, delimiter + 3, header, buffer, buffer + 1, 3 * buffer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t read_size : {body.size(), std::size_t{65536}}) {
      Fed fed = feed(body, read_size, c.silences);
      ASSERT_EQ(fed.verdict, FormVerdict::complete);
      EXPECT_EQ(fed.lines,
                (std::vector<std::string>{success("a.txt"), success("big.bin"), success("c.txt")}));
      EXPECT_EQ(test::read_file(dir / "a.txt"), "first");
      EXPECT_TRUE(test::read_file(dir / "big.bin") == big) << "big.bin differs";
      EXPECT_EQ(test::read_file(dir / "c.txt"), "last");
    }
  }
}

// A form refused after some of its parts were staged stores none of them and
// leaves no staged file behind: abort() removes them itself, on the lane,
// before the upload's end would on the serving thread.
TEST_F(IncomingUploadTest, ARefusedFormStoresNothing) {
  test::write_file(dir / "a.txt", "old");
  const std::string big(IncomingUpload::buffer_bytes + 10, 'x');
  // More complete parts than are kept open, staged as the first buffer goes
  // to the lane: the later ones wait parked, under staging names in the folder.
  std::vector<test::FormPart> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back(file_part("p" + std::to_string(i) + ".txt", std::string(100 * 1024, 'p')));
  }
  const struct {
    const char* what;
    std::string body;
    FormVerdict verdict;
  } cases[] = {
      {"no field files", form_body({test::text_part("note", "hi")}), FormVerdict::no_files_field},
      {"a value in files after files",
       form_body({file_part("a.txt", big), test::text_part("files", "v")}),
       FormVerdict::text_in_files},
      {"cut short after a whole part",
       form_body({file_part("a.txt", big), file_part("b.txt", "b")}, false),
       FormVerdict::malformed},
      {"cut short after parts that wait parked", form_body(many, false), FormVerdict::malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t read_size : {c.body.size(), std::size_t{1000}}) {
      const Fed fed = feed(c.body, read_size);
      EXPECT_EQ(fed.verdict, c.verdict);
      EXPECT_EQ(fed.after_abort, std::vector<std::string>{"a.txt"});
      EXPECT_EQ(names_in_folder(), std::vector<std::string>{"a.txt"});
      EXPECT_EQ(test::read_file(dir / "a.txt"), "old");
    }
  }
}

// Uploads at once share one budget for their parts: each of two fits alone,
// but the one whose parts pass what the other left is refused and stores
// nothing, while the other is stored whole; once it has been answered, its
// share comes back.
TEST_F(IncomingUploadTest, UploadsAtOnceShareOneBudgetForTheirParts) {
  PartBudget small({40 * part_bookkeeping_bytes("a.txt"), 1});
  Services shared{site, work, descriptors, buffers, small, events, access, errors};
  std::vector<test::FormPart> first_parts;
  for (int i = 0; i < 30; ++i) first_parts.push_back(file_part("a" + std::to_string(i), "a"));
  // Large enough that the parts before it are read before the body ends.
  first_parts.push_back(file_part("big.bin", std::string(2 * IncomingUpload::buffer_bytes, 'b')));
  const std::string first_body = form_body(first_parts);
  const std::size_t first_held = first_body.size() - IncomingUpload::buffer_bytes / 2;
  std::vector<test::FormPart> second_parts;
  for (int i = 0; i < 20; ++i) second_parts.push_back(file_part("s" + std::to_string(i), "s"));
  const std::string second_body = form_body(second_parts);

  asio::io_context io;
  std::exception_ptr failure;
  FormVerdict second_at_once{}, first_verdict{}, second_alone{};
  std::vector<std::string> folder_meanwhile;
  std::size_t first_lines = 0;
  auto run = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    {
      IncomingUpload first(shared, executor, test::form_boundary);
      EXPECT_EQ(
          co_await feed_into(first, std::string_view(first_body).substr(0, first_held), false),
          FormVerdict::reading);
      {
        IncomingUpload second(shared, executor, test::form_boundary);
        second_at_once = co_await feed_into(second, second_body, true);
        co_await second.abort();
      }
      folder_meanwhile = names_in_folder();
      first_verdict =
          co_await feed_into(first, std::string_view(first_body).substr(first_held), true);
      const UploadRequest request{"127.0.0.1"};
      web::UploadReport upload_report = co_await first.commit(request);
      first_lines = upload_report.outcomes.size();
    }
    EXPECT_EQ(small.in_use(), 0u) << "an upload answered still holds its share";
    IncomingUpload second(shared, executor, test::form_boundary);
    second_alone = co_await feed_into(second, second_body, true);
    co_await second.abort();
  };
  asio::co_spawn(io, run(), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);

  EXPECT_EQ(second_at_once, FormVerdict::too_many_parts);
  for (const std::string& name : folder_meanwhile) {
    EXPECT_NE(name.front(), 's') << "the refused upload stored " << name;
  }
  EXPECT_EQ(first_verdict, FormVerdict::complete);
  EXPECT_EQ(first_lines, first_parts.size());
  EXPECT_EQ(names_in_folder().size(), first_parts.size());
  EXPECT_EQ(test::read_file(dir / "a29"), "a");
  EXPECT_EQ(second_alone, FormVerdict::complete) << "alone, the second upload fits";
  EXPECT_EQ(small.in_use(), 0u);
}

// The lines of the upload `incoming`, committed.
asio::awaitable<std::vector<std::string>> commit_lines(IncomingUpload& incoming) {
  const UploadRequest request{"127.0.0.1"};
  web::UploadReport upload_report = co_await incoming.commit(request);
  co_return upload_report.lines(0, upload_report.outcomes.size());
}

// A form of more parts than an ordinary one waits for the turn another
// holds, while an ordinary form goes on; once the turn is handed on it is
// stored whole.
TEST_F(IncomingUploadTest, AFormOfManyPartsWaitsForTheTurnAndIsThenStoredWhole) {
  PartBudget budget({4 * PartBudget::ordinary_form_bytes, 1});
  Services shared{site, work, descriptors, buffers, budget, events, access, errors};
  constexpr int many = 1200;  // more than an ordinary form of short names
  const auto body_of = [&](const std::string& tag) {
    std::vector<test::FormPart> form;
    for (int i = 0; i < many; ++i) form.push_back(file_part(tag + std::to_string(i), tag));
    // Large enough that the parts before it are read before the body ends.
    form.push_back(file_part(tag + ".bin", std::string(2 * IncomingUpload::buffer_bytes, 'b')));
    return form_body(form);
  };
  const std::string first_body = body_of("a");
  const std::size_t first_held = first_body.size() - IncomingUpload::buffer_bytes / 2;
  const std::string second_body = body_of("b");
  const std::string ordinary_body = form_body({file_part("c.txt", "c")});

  asio::io_context io;
  std::exception_ptr failure;
  const auto keep_failure = [&](std::exception_ptr e) {
    if (e) failure = e;
  };
  bool second_done = false, second_waited = false;
  FormVerdict second_verdict{}, first_verdict{};
  std::vector<std::string> first_lines, second_lines, ordinary_lines;
  auto second = [&]() -> asio::awaitable<void> {
    IncomingUpload upload(shared, co_await asio::this_coro::executor, test::form_boundary);
    second_verdict = co_await feed_into(upload, second_body, true);
    if (second_verdict == FormVerdict::complete) second_lines = co_await commit_lines(upload);
    second_done = true;
  };
  auto run = [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    {
      IncomingUpload first(shared, executor, test::form_boundary);
      EXPECT_EQ(
          co_await feed_into(first, std::string_view(first_body).substr(0, first_held), false),
          FormVerdict::reading);
      EXPECT_EQ(budget.turns_in_use(), 1u);
      asio::co_spawn(executor, second(), keep_failure);
      while (budget.waiting() == 0 && !second_done) {
        co_await asio::post(executor, asio::use_awaitable);  // lets the second go on
      }
      second_waited = !second_done;
      {
        IncomingUpload ordinary(shared, executor, test::form_boundary);
        EXPECT_EQ(co_await feed_into(ordinary, ordinary_body, true), FormVerdict::complete);
        ordinary_lines = co_await commit_lines(ordinary);
      }
      first_verdict =
          co_await feed_into(first, std::string_view(first_body).substr(first_held), true);
      first_lines = co_await commit_lines(first);
    }
  };
  asio::co_spawn(io, run(), keep_failure);
  io.run();
  if (failure) std::rethrow_exception(failure);

  EXPECT_TRUE(second_waited) << "the second form of many parts did not wait for the turn";
  EXPECT_EQ(ordinary_lines, std::vector<std::string>{success("c.txt")});
  EXPECT_EQ(first_verdict, FormVerdict::complete);
  EXPECT_EQ(first_lines.size(), many + 1u);
  ASSERT_EQ(second_verdict, FormVerdict::complete);
  ASSERT_EQ(second_lines.size(), many + 1u);
  EXPECT_EQ(second_lines.front(), success("b0"));
  EXPECT_EQ(second_lines.back(), success("b.bin"));
  EXPECT_EQ(test::read_file(dir / ("b" + std::to_string(many - 1))), "b");
  EXPECT_EQ(names_in_folder().size(), 2 * (many + 1u) + 1);
  EXPECT_EQ(budget.turns_in_use(), 0u);
  EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace quillmere::upload
