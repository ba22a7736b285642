#include "accounts/account_texts.h"

namespace qinghe {

namespace {

const char* problemReason(AccountLineProblem problem) {
  switch (problem) {
    case AccountLineProblem::FIELD_COUNT: return "应为用户名、级别、密码三项";
    case AccountLineProblem::BAD_USER_NAME: return "用户名不能用作文件夹名";
    case AccountLineProblem::UNKNOWN_LEVEL: return "未知的级别";
    case AccountLineProblem::BAD_STORED_PASSWORD: return "密码不是加密后的形式";
    case AccountLineProblem::NAME_DIFFERS_ONLY_IN_CASE: return "";
  }
  return "";
}

}  // namespace

std::string failureReason(const platform::Status& status, bool writing) {
  switch (status.kind()) {
    case platform::ErrorKind::PermissionDenied: return writing ? "没有写入权限" : "没有读取权限";
    case platform::ErrorKind::NoSpace: return "磁盘空间不足";
    case platform::ErrorKind::ReadOnly: return "文件系统只读";
    case platform::ErrorKind::NotFound: return writing ? "所在文件夹不存在" : "文件不存在";
    case platform::ErrorKind::NotRegularFile: return "不是普通文件";
    default: return writing ? "写入出错" : "读取出错";
  }
}

std::string describeProblem(const AccountTableProblem& problem) {
  const std::string reason = problem.problem == AccountLineProblem::NAME_DIFFERS_ONLY_IN_CASE
                                 ? "用户名与第" + std::to_string(problem.earlierLine) + "行的只有大小写不同"
                                 : problemReason(problem.problem);
  return "账户表第" + std::to_string(problem.lineNumber) + "行无效（" + reason + "），已跳过";
}

std::string describeReadFailure(const std::string& path, const platform::Status& status) {
  return "无法读取账户表" + path + "（" + failureReason(status, false) + "）";
}

std::string describeWriteFailure(const std::string& path, const platform::Status& status) {
  return "无法写入账户表" + path + "（" + failureReason(status, true) + "）";
}

}  // namespace qinghe
