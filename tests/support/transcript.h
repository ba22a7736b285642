#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a teacher sees, byte for byte, written out independently of the program's
// own text constants, so that a changed byte in the program shows up as a failing
// transcript. End-to-end tests build expected transcripts from these pieces.
namespace qinghe::testing {

/// 2024-03-07 09:05:02 UTC: with the fake clock, the seed and the name of a paper
/// saved at that moment, 2024-03-07-09-05-02.txt.
inline constexpr long long FIXED_TIME = 1709802302;

inline const std::string BANNER = "=== 青禾 ===\n";
inline const std::string LOGIN_PROMPT = "请输入用户名和密码（用空格隔开）: ";
inline const std::string LOGIN_FAILURE = "请输入正确的用户名、密码\n";
inline const std::string WORK_PROMPT_END = "或者输入\"切换为小学/初中/高中\"来切换题目类型: ";
inline const std::string NOT_A_NUMBER = "请输入有效的数字或切换命令\n";
inline const std::string OUT_OF_BOUNDS = "题目数量应在10-30之间\n";
inline const std::string SWITCH_FAILURE = "请输入小学、初中和高中三个选项中的一个\n";
inline const std::string SAVED = "题目已保存到: ";
inline const std::string SAVE_FAILURE = "文件保存失败! 请检查目录权限。\n";
/// How the line on standard error that says why a save failed begins.
inline const std::string SAVE_FAILURE_REASON = "试卷没有保存（";
/// How the line on standard error begins that says a start wrote the default
/// account table (and where).
inline const std::string DEFAULTS_WRITTEN = "已在数据文件夹";
/// What the program writes when the input ends at a prompt.
inline const std::string END = "\n";

inline std::string loginSuccess(const std::string& level) { return "登录成功！当前选择为" + level + "出题\n"; }
inline std::string switchSuccess(const std::string& level) { return "切换成功！当前类型为：" + level + "\n"; }
/// Both lines of the work prompt, starting with its empty line.
inline std::string workPrompt(const std::string& level) {
  return "\n准备生成" + level + "数学题目，请输入生成题目数量（输入-1将退出当前用户，重新登录）\n" + WORK_PROMPT_END;
}

/// How many times `part` occurs in `text`, without overlaps.
inline int occurrences(std::string_view text, std::string_view part) {
  int found = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

/// The paths of the saved papers that `output` names in its save messages, in order.
inline std::vector<std::string> savedPaths(const std::string& output) {
  std::vector<std::string> paths;
  for (std::size_t at = output.find(SAVED); at != std::string::npos; at = output.find(SAVED, at + 1)) {
    const std::size_t start = at + SAVED.size();
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    paths.push_back(output.substr(start, end - start));
  }
  return paths;
}

}  // namespace qinghe::testing
