#include "platform/process.h"

#include <gtest/gtest.h>

namespace qinghe::platform {
namespace {

TEST(Process, ThisProcessRunsAndTheHostNameFitsAFileName) {
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  EXPECT_FALSE(processIsRunning(0));
  const std::string host = hostName();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), std::string::npos);
  unsigned char bytes[32] = {};
  ASSERT_TRUE(fillRandomBytes(bytes, sizeof bytes));
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\0'));
}

}  // namespace
}  // namespace qinghe::platform
