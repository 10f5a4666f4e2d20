// Staging the parts of one upload: every named part gets its content, and a
// request of many parts holds only a few descriptors however many it sends.
#include "upload/staging.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "web/staging_name.hpp"

namespace quillmere::upload {
namespace {

namespace fs = std::filesystem;

/// How many descriptors the process holds open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(UploadStaging, ManyPartsHoldOnlyAFewDescriptors) {
  constexpr int parts = 300;
  constexpr std::size_t most_held = 9;  // the parts kept open and the one arriving
  test::TempDir dir;
  const std::size_t before = open_descriptors();
  std::size_t most = 0;
  {
    DescriptorBudget budget(1024);
    UploadStaging staging(dir.path().string(), budget);
    for (int i = 0; i < parts; ++i) {
      DiskSteps steps;
      steps.begin("p" + std::to_string(i));
      const std::string content = "content " + std::to_string(i);
      steps.data(content);
      steps.end();
      staging.apply(steps);
      most = std::max(most, open_descriptors() - before);
    }
    ASSERT_EQ(staging.parts().size(), std::size_t(parts));
    std::size_t open = 0;
    for (const StagedPart& part : staging.parts()) {
      EXPECT_FALSE(part.error) << part.filename << ": " << part.error.message();
      ASSERT_NE(part.content, StagedPart::Content::lost) << part.filename;
      const std::string content = "content " + part.filename.substr(1);
      if (part.content == StagedPart::Content::open) {
        ++open;
        EXPECT_EQ(staging.open_files().at(part.slot).size(), content.size());
      } else {
        EXPECT_EQ(test::read_file(dir.path() / web::staging_name(part.staging)), content);
      }
    }
    EXPECT_EQ(open, 8u);
    EXPECT_EQ(staging.parts()[7].filename, "p7");
  }
  EXPECT_LE(most, most_held);
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "released parts must leave nothing behind";
}

// What an upload keeps of a complete part is a few dozen bytes beside its
// name: no staged file, path or descriptor per part, however many it sends.
TEST(UploadStaging, CompletePartsCostAFewDozenBytesEach) {
  constexpr int parts = 5000;
  constexpr std::size_t most_per_part = 80;  // its place in the upload's list of parts
  test::TempDir dir;
  DescriptorBudget budget(1024);
  UploadStaging staging(dir.path().string(), budget);
  const std::size_t before = ::mallinfo2().uordblks;
  for (int i = 0; i < parts; ++i) {
    DiskSteps steps;
    steps.begin("a");
    steps.end();
    staging.apply(steps);
  }
  const std::size_t held = ::mallinfo2().uordblks - before;
  EXPECT_LE(held, parts * most_per_part) << held / parts << " bytes a part";
  ASSERT_EQ(staging.parts().size(), std::size_t(parts));
  EXPECT_EQ(staging.parts().back().content, StagedPart::Content::parked);
  staging.release();
  EXPECT_TRUE(fs::is_empty(dir.path())) << "released parts must leave nothing behind";
}

}  // namespace
}  // namespace quillmere::upload
