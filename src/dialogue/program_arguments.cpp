/*
 * Turns the command-line words into one request and builds the help and version texts. Each word
 * is first offered to the data-folder option reader, and only what it leaves is matched here
 * against help and version. Reading stops at the first word that fits neither.
 */
#include "dialogue/program_arguments.h"

#include <optional>

namespace qinghe {

namespace {

constexpr std::string_view USAGE_HEAD =
    "用法: qinghe [--folder 文件夹 | --documents-folder] [-h | --help | --version]\n"
    "青禾为小学、初中和高中的老师生成数学题目试卷。启动后先登录，\n"
    "然后输入题目数量（10到30）生成一份试卷，输入\"切换为初中\"等切换级别，输入-1退出登录。\n"
    "程序在数据文件夹中工作（默认为当前文件夹）：账户表accounts.conf（不存在时写入默认账户表），\n"
    "以及每位老师一个以用户名命名的文件夹，试卷按保存的日期和时间命名。\n"
    "同一位老师不会收到重复的题目。用qinghe-accounts增删账户、修改密码。\n"
    "选项:\n";

constexpr std::string_view USAGE_TAIL =
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n";

}  // namespace

ProgramRequest parseProgramArguments(const std::vector<std::string>& words, DataFolderChoice* folder,
                                     std::string* problem) {
  // Stays empty until help or version is seen, so `--help --version` is Bad at its second word and
  // no request at all means Run.
  std::optional<ProgramRequest> asked;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const DataFolderOptionRead read = readDataFolderOption(words, &i, folder, problem);
    if (read == DataFolderOptionRead::Bad) return ProgramRequest::Bad;
    if (read == DataFolderOptionRead::Taken) continue;
    const std::string& word = words[i];
    const bool help = word == "-h" || word == "--help";
    // One of help and version; of two, the second is one too many.
    if ((help || word == "--version") && !asked) {
      asked = help ? ProgramRequest::Help : ProgramRequest::Version;
      continue;
    }
    *problem = "不认识的参数“" + word + "”，用法见 qinghe --help";
    return ProgramRequest::Bad;
  }
  return asked.value_or(ProgramRequest::Run);
}

std::string programUsage() {
  // The head ends with the options heading, so the data-folder lines must follow it directly.
  return std::string(USAGE_HEAD) + std::string(dataFolderUsage()) + std::string(USAGE_TAIL);
}

std::string programVersion() { return std::string("qinghe ") + QINGHE_VERSION + "\n"; }

}  // namespace qinghe
