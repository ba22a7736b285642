/*
 * Maps the kind of a platform status to a Chinese reason, with separate functions because one kind
 * means different things for different operations. The reasons are fragments without a full stop,
 * and describeDataFolderFailure places one in brackets inside a longer message. Each switch over
 * an error kind has a default, so an unlisted kind still gets words.
 */
#include "failure_words/failure_words.h"

namespace qinghe {

std::string fileFailureReason(const platform::Status& status, FileAction action) {
  const bool writing = action == FileAction::Write;
  switch (status.kind()) {
    case platform::ErrorKind::PermissionDenied: return writing ? "没有写入权限" : "没有读取权限";
    case platform::ErrorKind::NoSpace: return "磁盘空间不足";
    case platform::ErrorKind::ReadOnly: return "文件系统只读";
    // A write can create the file, so here a missing path is put down to its folder; for a read it
    // is the file itself.
    case platform::ErrorKind::NotFound: return writing ? "所在文件夹不存在" : "文件不存在";
    case platform::ErrorKind::NotRegularFile: return "不是普通文件";
    case platform::ErrorKind::Busy: return "正被别的程序占用";
    default: return writing ? "写入出错" : "读取出错";
  }
}

std::string folderLockFailureReason(const platform::Status& status) {
  switch (status.kind()) {
    case platform::ErrorKind::NotFound:
    case platform::ErrorKind::PermissionDenied:
    case platform::ErrorKind::ReadOnly:
    // Busy and NotRegularFile are left to the default, since the file wording would not mention
    // the lock.
    case platform::ErrorKind::NoSpace: return fileFailureReason(status, FileAction::Write);
    default: return "无法取得文件夹的锁";
  }
}

std::string folderFailureReason(const platform::Status& status) {
  switch (status.kind()) {
    case platform::ErrorKind::NotFound: return "上一级文件夹不存在";
    case platform::ErrorKind::PermissionDenied: return "没有权限";
    case platform::ErrorKind::ReadOnly: return "文件系统只读";
    case platform::ErrorKind::NoSpace: return "磁盘空间不足";
    default: return "出错：" + status.toString();
  }
}

std::string printFailureReason(const platform::Status& status) {
  switch (status.kind()) {
    case platform::ErrorKind::NotFound: return "文件夹不存在";
    case platform::ErrorKind::PermissionDenied: return "没有权限";
    case platform::ErrorKind::NoSpace: return "磁盘空间不足";
    // Worded differently from the read-only text of the functions above, so a change there does
    // not carry over to this one.
    case platform::ErrorKind::ReadOnly: return "文件系统是只读的";
    case platform::ErrorKind::NotRegularFile: return "不是普通文件";
    default: return status.toString();
  }
}

std::string browserFailureReason(const platform::Status& status) {
  return status.kind() == platform::ErrorKind::NotFound ? "没有找到 xdg-open" : "浏览器没有打开它";
}

std::string describeDataFolderFailure(const DataFolderFailure& failure, const platform::Status& status) {
  const auto cannotUse = [&failure](const std::string& reason) {
    return "无法使用数据文件夹" + failure.folder + "（" + reason + "）";
  };
  switch (failure.step) {
    case DataFolderStep::Documents: return "找不到用户的“文档”文件夹（" + status.toString() + "）";
    case DataFolderStep::Variable:
      return std::string("环境变量") + DATA_FOLDER_VARIABLE + "为空；要在当前文件夹中工作，请删除这个变量";
    case DataFolderStep::NameTaken: return cannotUse("已有同名的文件，不是文件夹");
    // The only step whose reason depends on the kind of `status`; it leaves the switch for the
    // shared return below. Documents quotes the status text instead, while Variable and NameTaken
    // do not use `status`.
    case DataFolderStep::Folder: break;
  }
  return cannotUse(folderFailureReason(status));
}

}  // namespace qinghe
