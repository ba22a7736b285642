#include "dialogue/program_arguments.h"

#include <optional>

namespace qinghe {

namespace {

constexpr std::string_view USAGE_HEAD =
    "用法: qinghe [--folder 文件夹 | --documents-folder] [出题要求] [-h | --help | --version]\n"
    "青禾为小学、初中和高中的老师生成数学题目试卷。启动后先登录，\n"
    "然后输入题目数量（10到30）生成一份试卷，输入\"切换为初中\"等切换级别，输入-1退出登录。\n"
    "程序在数据文件夹中工作（默认为当前文件夹）：账户表accounts.conf（不存在时写入默认账户表），\n"
    "以及每位老师一个以用户名命名的文件夹，试卷按保存的日期和时间命名。\n"
    "同一位老师不会收到重复的题目。用qinghe-accounts增删账户、修改密码。\n"
    "选项:\n";

constexpr std::string_view CONTENT_USAGE =
    "  --whole-steps        每一步计算和结果都是非负整数\n"
    "  --max-result N       结果的绝对值不超过N（0到1000000000000）\n"
    "  --operations OPS     只用OPS中的运算符，如 +- 或 */（可用 + - * / × ÷）\n"
    "  --rational-answers   答案为整数或分数（不含根号和三角函数值）\n"
    "  --degrees            sin、cos、tan中的数按度计算（默认按弧度）\n";

constexpr std::string_view USAGE_TAIL =
    "  -h, --help           显示本说明\n"
    "  --version            显示版本\n"
    "出题要求（--whole-steps到--degrees）可以组合，用于本次运行的每一份试卷，\n"
    "并记在老师文件夹的.paper-records文件夹中，打印试卷和答案时沿用。\n";

constexpr std::string_view MAX_RESULT_OPTION = "--max-result";
constexpr std::string_view OPERATIONS_OPTION = "--operations";

// What reading words[*index] as a content option came to.
enum class ContentOptionRead { Taken, NotThisOption, Bad };

// The value of the option `name` at words[*index]: after "=" in the word
// itself, or the next word (then *index moves on to it). Nothing when the
// word is no form of `name`; *missing when it is, but no value follows.
std::optional<std::string> optionValue(const std::vector<std::string>& words, std::size_t* index, std::string_view name,
                                       bool* missing) {
  const std::string& word = words[*index];
  *missing = false;
  if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
    return word.substr(name.size() + 1);
  }
  if (word != name) return std::nullopt;
  if (*index + 1 >= words.size()) {
    *missing = true;
    return std::nullopt;
  }
  return words[++*index];
}

ContentOptionRead readContentOption(const std::vector<std::string>& words, std::size_t* index, ContentOptions* options,
                                    std::string* problem) {
  const std::string& word = words[*index];
  const auto once = [&](std::string_view name, bool seen) {
    if (seen) *problem = std::string(name) + "只能出现一次";
    return seen ? ContentOptionRead::Bad : ContentOptionRead::Taken;
  };
  const auto flag = [&](std::string_view name, bool* set) {
    const ContentOptionRead read = once(name, *set);
    *set = true;
    return read;
  };
  if (word == "--whole-steps") return flag(word, &options->wholeSteps);
  if (word == "--rational-answers") return flag(word, &options->rationalAnswers);
  if (word == "--degrees") return flag(word, &options->degrees);

  bool missing = false;
  if (const std::optional<std::string> text = optionValue(words, index, MAX_RESULT_OPTION, &missing); text || missing) {
    if (once(MAX_RESULT_OPTION, options->maxResult.has_value()) == ContentOptionRead::Bad)
      return ContentOptionRead::Bad;
    const std::optional<std::uint64_t> limit = text ? parseMaxResult(*text) : std::nullopt;
    if (!limit) {
      *problem = std::string(MAX_RESULT_OPTION) + "后面应为0到" + std::to_string(MOST_MAX_RESULT) + "的整数";
      return ContentOptionRead::Bad;
    }
    options->maxResult = limit;
    return ContentOptionRead::Taken;
  }
  if (const std::optional<std::string> text = optionValue(words, index, OPERATIONS_OPTION, &missing); text || missing) {
    if (once(OPERATIONS_OPTION, !options->operations.empty()) == ContentOptionRead::Bad) return ContentOptionRead::Bad;
    const std::optional<std::string> operations = text ? parseOperations(*text) : std::nullopt;
    if (!operations) {
      *problem = std::string(OPERATIONS_OPTION) + "后面应为 + - * / 中的一个或几个，每个最多一次，如 +-";
      return ContentOptionRead::Bad;
    }
    options->operations = *operations;
    return ContentOptionRead::Taken;
  }
  return ContentOptionRead::NotThisOption;
}

}  // namespace

ProgramRequest parseProgramArguments(const std::vector<std::string>& words, DataFolderChoice* folder,
                                     ContentOptions* options, std::string* problem) {
  std::optional<ProgramRequest> asked;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const DataFolderOptionRead read = readDataFolderOption(words, &i, folder, problem);
    if (read == DataFolderOptionRead::Bad) return ProgramRequest::Bad;
    if (read == DataFolderOptionRead::Taken) continue;
    const ContentOptionRead content = readContentOption(words, &i, options, problem);
    if (content == ContentOptionRead::Bad) return ProgramRequest::Bad;
    if (content == ContentOptionRead::Taken) continue;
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
  return std::string(USAGE_HEAD) + std::string(dataFolderUsage()) + std::string(CONTENT_USAGE) +
         std::string(USAGE_TAIL);
}

std::string programVersion() { return std::string("qinghe ") + QINGHE_VERSION + "\n"; }

}  // namespace qinghe
