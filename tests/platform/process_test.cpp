#include "platform/process.h"

#include <gtest/gtest.h>

namespace qinghe::platform {
namespace {

TEST(Process, ThisProcessRunsAndTheHostNameFitsAFileName) {
  EXPECT_TRUE(processIsRunning(currentProcessId()));
  EXPECT_FALSE(processIsRunning(0));
  const std::string host = hostName();
  ASSERT_FALSE(host.empty());
  EXPECT_EQ(host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-%"), std::string::npos);
  unsigned char bytes[32] = {};
  ASSERT_TRUE(fillRandomBytes(bytes, sizeof bytes));
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes), sizeof bytes), std::string(sizeof bytes, '\0'));
}

TEST(Process, HostNamesAreEncodedWithoutLosingAByte) {
  const struct {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"pc-7", "pc-7"},
      {"pc7.school.example", "pc7"},
      {"甲乙", "%E7%94%B2%E4%B9%99"},
      {"丙丁", "%E4%B8%99%E4%B8%81"},
      {"a b%c_d", "a%20b%25c%5Fd"},
      {"", "host"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeHostName(c.name), c.encoded) << c.name;
}

}  // namespace
}  // namespace qinghe::platform
