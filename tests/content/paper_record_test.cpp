/*
 * Checks the record kept beside a paper: its options, set and version. It is tested first as text
 * that must read back unchanged, then as a file in the teacher's folder. That file is named by a
 * key computed from the questions, so the same list of questions is all a reader needs to find it.
 * A missing or unreadable record is an empty result, not an error.
 */
#include "content/paper_record.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "platform/memory_file_system.h"

namespace qinghe {
namespace {

// Gives every field a value other than its default, so a field lost in writing or reading makes
// the comparison fail.
PaperRecord fullRecord() {
  PaperRecord record;
  record.options.wholeSteps = true;
  record.options.maxResult = 100;
  record.options.operations = "+-";
  record.options.rationalAnswers = true;
  record.options.degrees = true;
  record.set = std::string(64, 'a');
  record.version = 'B';
  record.versions = 3;
  return record;
}

TEST(PaperRecordTest, TheTextReadsBackAsTheRecordItWasWrittenFrom) {
  for (const PaperRecord& record : {PaperRecord{}, fullRecord()}) {
    EXPECT_EQ(parsePaperRecord(formatPaperRecord(record)), record) << formatPaperRecord(record);
  }
  // The round trip alone would still pass if writer and reader changed together. The literal text
  // holds the format that files already written have.
  EXPECT_EQ(formatPaperRecord(fullRecord()),
            "qinghe-paper-record 1\nwhole-steps\nmax-result 100\noperations +-\nrational-answers\ndegrees\nset " +
                std::string(64, 'a') + "\nversion B\nversions 3\n");
}

TEST(PaperRecordTest, CarriageReturnsAndUnknownEntriesAreReadPastBadValuesAreNoRecord) {
  // The layout entry is not a known one and is skipped, while the entries after it are still read.
  const std::optional<PaperRecord> read =
      parsePaperRecord("qinghe-paper-record 1\r\ndegrees\r\nlayout room\r\nversion A\r\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->options.degrees);
  EXPECT_EQ(read->version, 'A');
  // An unknown format number or a missing first line refuses the whole text. So does one bad
  // value: a lower-case version, a count of 0 or 27, a negative number, an unknown operation or a
  // set that is too short.
  for (const char* bad : {"", "qinghe-paper-record 2\ndegrees\n", "degrees\n", "qinghe-paper-record 1\nversion a\n",
                          "qinghe-paper-record 1\nversions 0\n", "qinghe-paper-record 1\nversions 27\n",
                          "qinghe-paper-record 1\nversions -5\n", "qinghe-paper-record 1\nmax-result -4\n",
                          "qinghe-paper-record 1\noperations %\n", "qinghe-paper-record 1\nset 12ab\n"}) {
    EXPECT_EQ(parsePaperRecord(bad), std::nullopt) << bad;
  }
}

TEST(PaperRecordTest, TheKeyAndTheCodeComeFromTheQuestionsInTheirOrder) {
  const std::vector<std::string> paper = {"1 + 2", "3 * 4"};
  const std::string key = paperRecordKey(paper);
  EXPECT_EQ(key.size(), 64u);
  EXPECT_EQ(key, paperRecordKey({"1 + 2", "3 * 4"}));
  EXPECT_NE(key, paperRecordKey({"3 * 4", "1 + 2"}));
  // This single question is the two of the paper run together, so the key must also depend on
  // where one question ends.
  EXPECT_NE(key, paperRecordKey({"1 + 23 * 4"}));
  const std::string code = paperCode(paper);
  ASSERT_EQ(code.size(), 6u);
  for (const char c : code) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << code;
  // The code is the first six digits of the key in capitals.
  for (std::size_t i = 0; i < code.size(); ++i) EXPECT_EQ(std::tolower(code[i]), key[i]);
}

TEST(PaperRecordTest, AWrittenRecordIsFoundByItsPaperAndReplacedByANewer) {
  platform::MemoryFileSystem fs;
  ASSERT_TRUE(fs.createDirectory("张三1").ok());
  const std::vector<std::string> paper = {"1 + 2", "3 * 4"};
  std::optional<PaperRecord> read;
  // Finding no record is a success with an empty result, so callers must look at both.
  ASSERT_TRUE(readPaperRecord(fs, "张三1", paper, &read).ok());
  EXPECT_EQ(read, std::nullopt) << "no record yet";

  ASSERT_TRUE(writePaperRecord(fs, "张三1", paper, fullRecord()).ok());
  ASSERT_TRUE(readPaperRecord(fs, "张三1", paper, &read).ok());
  EXPECT_EQ(read, fullRecord());
  PaperRecord newer;
  newer.options.degrees = true;
  ASSERT_TRUE(writePaperRecord(fs, "张三1", paper, newer).ok());
  ASSERT_TRUE(readPaperRecord(fs, "张三1", paper, &read).ok());
  EXPECT_EQ(read, newer);
  ASSERT_TRUE(readPaperRecord(fs, "张三1", {"1 + 2"}, &read).ok());
  EXPECT_EQ(read, std::nullopt) << "another paper has no record";

  std::vector<std::string> names;
  // The second write replaced the first under the same key, so exactly one file is left.
  ASSERT_TRUE(fs.getFilesInDirectory("张三1/.paper-records", &names).ok());
  EXPECT_EQ(names, std::vector<std::string>{paperRecordKey(paper)}) << "nothing staged is left";
}

TEST(PaperRecordTest, AFileThatIsNoRecordCountsAsNoneAndAFailureToWriteIsSaid) {
  platform::MemoryFileSystem fs;
  ASSERT_TRUE(fs.createDirectory("张三1").ok());
  ASSERT_TRUE(fs.createDirectory("张三1/.paper-records").ok());
  const std::vector<std::string> paper = {"1 + 2"};
  ASSERT_TRUE(
      platform::createExclusiveFile(fs, "张三1/.paper-records/" + paperRecordKey(paper), "written by hand\n").ok());
  // Starts with a record in place, so the check below fails if the read leaves the old value
  // standing.
  std::optional<PaperRecord> read = PaperRecord{};
  ASSERT_TRUE(readPaperRecord(fs, "张三1", paper, &read).ok());
  EXPECT_EQ(read, std::nullopt);

  // Writing does not create a missing teacher folder but reports the failure.
  EXPECT_FALSE(writePaperRecord(fs, "李四2", paper, fullRecord()).ok()) << "no teacher folder";
}

}  // namespace
}  // namespace qinghe
