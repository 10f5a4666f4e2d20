// The form's rules, read from a body in process: each body is fed whole,
// byte by byte and split at every offset, as the HTTP side may hand it over,
// and must come to the same verdict.
#include "upload/form_reader.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "support/form_body.hpp"

namespace quillmere::upload {
namespace {

namespace asio = boost::asio;
using test::file_part;
using test::form_body;
using test::text_part;

// Feeds `pieces` in turn, keeping what the reader leaves unused in front of
// the next piece, as the upload's receive buffers do; returns the verdict at
// the end of the body.
FormVerdict read_form(const std::vector<std::string>& pieces) {
  PartBudget budget(PartBudget::size_for(0));
  FormReader reader(test::form_boundary, budget);
  DiskSteps steps;
  std::string held;
  for (const std::string& piece : pieces) {
    held += piece;
    held.erase(0, reader.read(held, steps));
    if (reader.verdict() != FormVerdict::reading) return reader.verdict();
  }
  return reader.at_end();
}

struct Case {
  const char* what;
  std::string body;
  FormVerdict verdict;
};

TEST(FormReader, EveryBodyComesToItsVerdictHoweverItIsSplit) {
  const std::string big_value(max_text_value_bytes + 1, 'v');
  const Case cases[] = {
      {"one file", form_body({file_part("a.txt", "hello")}), FormVerdict::complete},
      {"files beside other fields",
       form_body({text_part("note", "hi"), file_part("a.txt", "x"), file_part("b.txt", "")}),
       FormVerdict::complete},
      {"no file chosen", form_body({file_part("", "")}), FormVerdict::complete},
      {"no field files", form_body({text_part("note", "hi")}), FormVerdict::no_files_field},
      {"an empty form", test::closing_delimiter(), FormVerdict::no_files_field},
      {"a value in files", form_body({file_part("a.txt", "x"), text_part("files", "a.txt")}),
       FormVerdict::text_in_files},
      {"cut short", form_body({file_part("a.txt", "hello")}, false), FormVerdict::malformed},
      {"no body at all", "", FormVerdict::malformed},
      {"not multipart", "files=a.txt", FormVerdict::malformed},
      {"a value beyond its bound", form_body({text_part("note", big_value)}),
       FormVerdict::value_too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_form({c.body}), c.verdict) << "whole";
    if (c.body.size() > 4096) continue;  // byte by byte and every split for the small ones
    std::vector<std::string> bytes;
    for (char b : c.body) bytes.emplace_back(1, b);
    EXPECT_EQ(read_form(bytes), c.verdict) << "byte by byte";
    for (std::size_t split = 0; split <= c.body.size(); ++split) {
      ASSERT_EQ(read_form({c.body.substr(0, split), c.body.substr(split)}), c.verdict)
          << "split at " << split;
    }
  }
}

// Takes a turn from `budget`, which must have one free.
void take_free_turn(PartBudget& budget) {
  asio::io_context io;
  bool taken = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await budget.take_turn();
        taken = true;
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(taken);
}

// A form read part by part, as the receive buffers hand it over; with
// `turns`, it takes a turn when it wants one and reads on.
struct PartFeeder {
  explicit PartFeeder(PartBudget& budget, bool turns = true)
      : reader(test::form_boundary, budget), budget(budget), turns(turns) {}
  FormVerdict feed(const std::string& text) {
    held += text;
    std::size_t used = reader.read(held, steps);
    while (turns && reader.wants_turn()) {
      take_free_turn(budget);
      reader.turn_taken(steps);
      used += reader.read(std::string_view(held).substr(used), steps);
    }
    held.erase(0, used);
    return reader.verdict();
  }
  FormReader reader;
  PartBudget& budget;
  bool turns;
  DiskSteps steps;
  std::string held;
};

// The parts a request may hold are counted as their headers arrive: the part
// that would pass the bound is refused, before it is described to the disk.
TEST(FormReader, TheNamedPartPastTheBookkeepingBoundIsRefused) {
  const std::string name = std::string(8000, 'n') + ".txt";
  const std::uint64_t fit = max_part_bookkeeping_bytes / part_bookkeeping_bytes(name);
  PartBudget budget(PartBudget::size_for(0));
  PartFeeder form(budget);
  const std::string part = test::part_text(file_part(name, "x"));
  for (std::uint64_t i = 0; i < fit; ++i) {
    ASSERT_EQ(form.feed(part), FormVerdict::reading) << "part " << i;
    form.steps.clear();
  }
  // Parts without a file name cost nothing until the answer.
  EXPECT_EQ(form.feed(test::part_text(file_part("", ""))), FormVerdict::reading);
  form.steps.clear();
  EXPECT_EQ(form.feed(part), FormVerdict::too_many_parts);
  EXPECT_TRUE(form.steps.empty()) << "the refused part must not reach the disk";
  EXPECT_EQ(form.reader.at_end(), FormVerdict::too_many_parts);
  EXPECT_EQ(budget.turns_in_use(), 1u) << "a form of many parts holds a turn";
  EXPECT_EQ(budget.in_use(), 0u) << "and what it holds counts there";
}

// Forms read at once share one budget: two that each fit alone do not fit
// together, the part of the second that passes what is left is refused
// before it reaches the disk, and what a form held comes back when its
// reader goes.
TEST(FormReader, FormsReadAtOnceShareOneBudget) {
  const std::string part = test::part_text(file_part("a.txt", "x"));
  constexpr std::uint64_t parts_each = 30;
  PartBudget budget({40 * part_bookkeeping_bytes("a.txt"), 1});
  {
    PartFeeder first(budget);
    for (std::uint64_t i = 0; i < parts_each; ++i) {
      ASSERT_EQ(first.feed(part), FormVerdict::reading) << "first form, part " << i;
    }
    PartFeeder second(budget);
    for (std::uint64_t i = 0; i < 10; ++i) {
      ASSERT_EQ(second.feed(part), FormVerdict::reading) << "second form, part " << i;
    }
    EXPECT_EQ(second.feed(test::part_text(file_part("", ""))), FormVerdict::reading);
    second.steps.clear();
    EXPECT_EQ(second.feed(part), FormVerdict::too_many_parts);
    EXPECT_TRUE(second.steps.empty()) << "the refused part must not reach the disk";
    EXPECT_EQ(first.feed(part), FormVerdict::too_many_parts) << "nothing is left for the first";
  }
  EXPECT_EQ(budget.in_use(), 0u);
  PartFeeder alone(budget);
  for (std::uint64_t i = 0; i < parts_each; ++i) {
    ASSERT_EQ(alone.feed(part), FormVerdict::reading) << "alone, part " << i;
  }
  EXPECT_EQ(alone.feed(test::closing_delimiter()), FormVerdict::reading);
  EXPECT_EQ(alone.reader.at_end(), FormVerdict::complete);
}

// The part that would make a form more than an ordinary one stops the
// reading before it is described to the disk; once the form holds a turn it
// begins, and the parts before it no longer count in the ordinary pool.
TEST(FormReader, APartBeyondAnOrdinaryFormWaitsForATurn) {
  const std::string name = std::string(8000, 'n') + ".txt";
  const std::uint64_t cost = part_bookkeeping_bytes(name);
  const std::uint64_t ordinary = PartBudget::ordinary_form_bytes / cost;
  PartBudget budget({PartBudget::ordinary_form_bytes, 1});
  PartFeeder form(budget, false);
  const std::string nameless = test::part_text(file_part("", ""));
  const std::string part = test::part_text(file_part(name, "x"));
  for (std::uint64_t i = 0; i < ordinary; ++i) {
    ASSERT_EQ(form.feed(part), FormVerdict::reading) << "part " << i;
    ASSERT_FALSE(form.reader.wants_turn()) << "part " << i;
  }
  EXPECT_EQ(budget.in_use(), ordinary * cost);
  form.feed(nameless);
  form.steps.clear();
  EXPECT_EQ(form.feed(part + part), FormVerdict::reading);
  EXPECT_TRUE(form.reader.wants_turn());
  EXPECT_TRUE(form.steps.empty()) << "the part must wait for the turn";
  EXPECT_EQ(form.reader.read(form.held, form.steps), 0u) << "nothing is read meanwhile";

  take_free_turn(budget);
  form.reader.turn_taken(form.steps);
  EXPECT_FALSE(form.steps.empty()) << "the part begins";
  form.held.erase(0, form.reader.read(form.held, form.steps));
  EXPECT_EQ(form.reader.verdict(), FormVerdict::reading);
  EXPECT_FALSE(form.reader.wants_turn());
  EXPECT_EQ(budget.in_use(), 0u) << "what the form holds counts in its turn";
  EXPECT_EQ(form.feed(test::closing_delimiter()), FormVerdict::reading);
  EXPECT_EQ(form.reader.at_end(), FormVerdict::complete);
}

TEST(FormReader, BookkeepingCountsANameOnlyWhereItDoesNotFitInPlace) {
  EXPECT_EQ(part_bookkeeping_bytes("a.txt"), part_bookkeeping_bytes(""));
  EXPECT_GT(part_bookkeeping_bytes(std::string(100, 'a')), part_bookkeeping_bytes("a.txt") + 100);
}

}  // namespace
}  // namespace quillmere::upload
