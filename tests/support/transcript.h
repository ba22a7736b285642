#pragma once

#include <string>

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
/// What the program writes when the input ends at a prompt.
inline const std::string END = "\n";

inline std::string loginSuccess(const std::string& level) { return "登录成功！当前选择为" + level + "出题\n"; }
inline std::string switchSuccess(const std::string& level) { return "切换成功！当前类型为：" + level + "\n"; }
/// Both lines of the work prompt, starting with its empty line.
inline std::string workPrompt(const std::string& level) {
  return "\n准备生成" + level + "数学题目，请输入生成题目数量（输入-1将退出当前用户，重新登录）\n" + WORK_PROMPT_END;
}

}  // namespace qinghe::testing
