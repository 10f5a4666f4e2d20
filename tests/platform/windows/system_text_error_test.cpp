// Error texts on Windows: the system's own, or for a Winsock error the system
// has no text for (Wine has none), what it is and its name.
#include "platform/system_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmere::platform {
namespace {

TEST(SystemErrorText, EveryListenerErrorReadsAsMoreThanANumber) {
  for (int code : {10013, 10048, 10049, 10055, 10024}) {
    SCOPED_TRACE(code);
    const std::string text = system_error_text(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
  }
}

TEST(SystemErrorText, AWin32ErrorKeepsTheSystemsText) {
  const std::string text = system_error_text(2);  // ERROR_FILE_NOT_FOUND
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
  EXPECT_EQ(text.find("(WSA"), std::string::npos) << text;
}

TEST(SystemErrorText, ANumberNobodyKnowsStaysANumber) {
  EXPECT_EQ(system_error_text(0x2000'0001), "Unknown error 536870913");
}

}  // namespace
}  // namespace quillmere::platform
