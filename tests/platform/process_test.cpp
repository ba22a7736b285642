#include "platform/process.h"
#include "platform/temporary_files.h"

#include <gtest/gtest.h>

namespace qinghe::platform {
namespace {

TEST(TemporaryFileName, TheWriterIsReadBackFromTheName) {
  const std::string name = temporaryFileName("accounts.conf", "pc-12", 4711, 3);
  EXPECT_EQ(name, ".accounts.conf.pc-12.4711.3.tmp");
  const std::optional<TemporaryFileWriter> writer = temporaryFileWriter(name, "accounts.conf");
  ASSERT_TRUE(writer.has_value());
  EXPECT_EQ(writer->host, "pc-12");
  EXPECT_EQ(writer->pid, 4711);
}

TEST(TemporaryFileName, OtherNamesHaveNoWriter) {
  for (const char* name : {".paper.pc.1.0.tmp", ".accounts.conf.pc.x.0.tmp", ".accounts.conf.1.0.tmp",
                           ".accounts.conf.pc.1.0", "accounts.conf.pc.1.0.tmp", ".accounts.conf.a.b.1.0.tmp",
                           ".accounts.conf..1.0.tmp", "2024-03-07-09-05-02.txt"}) {
    EXPECT_FALSE(temporaryFileWriter(name, "accounts.conf").has_value()) << name;
  }
}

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
