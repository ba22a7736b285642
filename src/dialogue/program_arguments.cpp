#include "dialogue/program_arguments.h"

#include <algorithm>

namespace qinghe {

namespace {

constexpr std::string_view USAGE =
    "用法: qinghe [-h | --help | --version]\n"
    "青禾为小学、初中和高中的老师生成数学题目试卷。不带参数启动时先登录，\n"
    "然后输入题目数量（10到30）生成一份试卷，输入\"切换为初中\"等切换级别，输入-1退出登录。\n"
    "程序在当前文件夹中工作：账户表accounts.conf（不存在时写入默认账户表），\n"
    "以及每位老师一个以用户名命名的文件夹，试卷按保存的日期和时间命名。\n"
    "同一位老师不会收到重复的题目。用qinghe-accounts增删账户、修改密码。\n"
    "选项:\n"
    "  -h, --help   显示本说明\n"
    "  --version    显示版本\n";

}  // namespace

ProgramRequest parseProgramArguments(const std::vector<std::string>& words, std::string* badWord) {
  if (words.empty()) return ProgramRequest::RUN;
  const auto isOption = [](const std::string& word) { return word == "-h" || word == "--help" || word == "--version"; };
  if (words.size() == 1 && words[0] == "--version") return ProgramRequest::VERSION;
  if (words.size() == 1 && isOption(words[0])) return ProgramRequest::HELP;
  // The first word not understood; of two options, the second, which is one too many.
  const auto unknown = std::find_if_not(words.begin(), words.end(), isOption);
  *badWord = unknown != words.end() ? *unknown : words[1];
  return ProgramRequest::BAD;
}

std::string_view programUsage() { return USAGE; }

std::string programVersion() { return std::string("qinghe ") + QINGHE_VERSION + "\n"; }

}  // namespace qinghe
