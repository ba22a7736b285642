/*
 * Pins the exact wording that the failure functions give for a Status. One table row per error
 * kind goes through the file, lock, folder and print vocabularies with the same Status, so the
 * rows show where the vocabularies agree and where they part. Two plain tests cover the browser
 * and data folder wordings, which depend on other inputs.
 */
#include "failure_words/failure_words.h"

#include <gtest/gtest.h>

#include <string>

namespace qinghe {
namespace {

using platform::ErrorKind;
using platform::Status;

// One kind of failure in each of the vocabularies: reading and writing a
// file, taking a folder's lock, making or entering a folder, and the print
// tool's.
struct KindCase {
  // Becomes the last part of the generated test's name, so it must be unique among the rows and
  // hold only letters, digits or underscores.
  const char* name;
  ErrorKind kind;
  std::string read;
  std::string write;
  std::string lock;
  std::string folder;
  std::string print;
};

class FailureWordsTest : public testing::TestWithParam<KindCase> {};

TEST_P(FailureWordsTest, SaysWhyInEachVocabulary) {
  const KindCase& c = GetParam();
  // The path shows up in the expected text only where a vocabulary falls back on the Status's own
  // message, as for Busy in the folder column: "出错：张三1/x.txt: in use by another process". Changing
  // it here means changing those rows too.
  const Status status = Status::failure(c.kind, 0, "张三1/x.txt");
  EXPECT_EQ(fileFailureReason(status, FileAction::Read), c.read);
  EXPECT_EQ(fileFailureReason(status, FileAction::Write), c.write);
  EXPECT_EQ(folderLockFailureReason(status), c.lock);
  EXPECT_EQ(folderFailureReason(status), c.folder);
  EXPECT_EQ(printFailureReason(status), c.print);
}

// The five texts after the kind are positional: read, write, lock, folder, print. They share one
// type, so two swapped texts still compile and show only as a failed expectation.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureWordsTest,
    testing::Values(KindCase{"NotFound", ErrorKind::NotFound, "文件不存在", "所在文件夹不存在", "所在文件夹不存在",
                             "上一级文件夹不存在", "文件夹不存在"},
                    KindCase{"PermissionDenied", ErrorKind::PermissionDenied, "没有读取权限", "没有写入权限",
                             "没有写入权限", "没有权限", "没有权限"},
                    KindCase{"NoSpace", ErrorKind::NoSpace, "磁盘空间不足", "磁盘空间不足", "磁盘空间不足",
                             "磁盘空间不足", "磁盘空间不足"},
                    KindCase{"ReadOnly", ErrorKind::ReadOnly, "文件系统只读", "文件系统只读", "文件系统只读",
                             "文件系统只读", "文件系统是只读的"},
                    KindCase{"NotRegularFile", ErrorKind::NotRegularFile, "不是普通文件", "不是普通文件",
                             "无法取得文件夹的锁", "出错：张三1/x.txt: not a regular file", "不是普通文件"},
                    KindCase{"Busy", ErrorKind::Busy, "正被别的程序占用", "正被别的程序占用", "无法取得文件夹的锁",
                             "出错：张三1/x.txt: in use by another process", "张三1/x.txt: in use by another process"},
                    KindCase{"Other", ErrorKind::Other, "读取出错", "写入出错", "无法取得文件夹的锁",
                             "出错：张三1/x.txt: error", "张三1/x.txt: error"}),
    [](const testing::TestParamInfo<KindCase>& kindCase) { return std::string(kindCase.param.name); });

TEST(BrowserFailureWordsTest, TellsAMissingOpenerFromARefusal) {
  EXPECT_EQ(browserFailureReason(Status::failure(ErrorKind::NotFound, 0, "xdg-open")), "没有找到 xdg-open");
  EXPECT_EQ(browserFailureReason(Status::failure(ErrorKind::Other, 0, "xdg-open")), "浏览器没有打开它");
}

TEST(DataFolderFailureWordsTest, NamesTheStepThatFailed) {
  const Status missing = Status::failure(ErrorKind::NotFound, 0, "没有/数据");
  // The step chooses the sentence and the Status fills the brackets, here with the same words that
  // the folder column has for NotFound.
  EXPECT_EQ(describeDataFolderFailure({DataFolderStep::Folder, "没有/数据"}, missing),
            "无法使用数据文件夹没有/数据（上一级文件夹不存在）");
  EXPECT_EQ(describeDataFolderFailure({DataFolderStep::NameTaken, "文件"},
                                      Status::failure(ErrorKind::AlreadyExists, 0, "文件")),
            "无法使用数据文件夹文件（已有同名的文件，不是文件夹）");
  EXPECT_EQ(describeDataFolderFailure({DataFolderStep::Variable, ""},
                                      Status::failure(ErrorKind::NotFound, 0, DATA_FOLDER_VARIABLE)),
            "环境变量QINGHE_FOLDER为空；要在当前文件夹中工作，请删除这个变量");
  EXPECT_EQ(
      describeDataFolderFailure({DataFolderStep::Documents, ""}, Status::failure(ErrorKind::Other, 0, "Documents")),
      "找不到用户的“文档”文件夹（Documents: error）");
}

}  // namespace
}  // namespace qinghe
