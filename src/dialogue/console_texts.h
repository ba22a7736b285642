#pragma once

#include <string_view>

namespace qinghe {

/// Every console text of the dialogue, byte for byte. Prompts end in an ASCII
/// colon and a blank and are written without a line break; everything else is
/// one line.
namespace texts {
inline constexpr std::string_view BANNER = "=== 青禾 ===";
inline constexpr std::string_view LOGIN_PROMPT = "请输入用户名和密码（用空格隔开）: ";
inline constexpr std::string_view LOGIN_SUCCESS_BEFORE_LEVEL = "登录成功！当前选择为";
inline constexpr std::string_view LOGIN_SUCCESS_AFTER_LEVEL = "出题";
inline constexpr std::string_view LOGIN_FAILURE = "请输入正确的用户名、密码";
inline constexpr std::string_view WORK_PROMPT_BEFORE_LEVEL = "准备生成";
inline constexpr std::string_view WORK_PROMPT_AFTER_LEVEL =
    "数学题目，请输入生成题目数量（输入-1将退出当前用户，重新登录）";
inline constexpr std::string_view WORK_PROMPT_SECOND_LINE = "或者输入\"切换为小学/初中/高中\"来切换题目类型: ";
inline constexpr std::string_view SWITCH_SUCCESS = "切换成功！当前类型为：";
inline constexpr std::string_view SWITCH_FAILURE = "请输入小学、初中和高中三个选项中的一个";
inline constexpr std::string_view COUNT_OUT_OF_BOUNDS = "题目数量应在10-30之间";
inline constexpr std::string_view NOT_A_NUMBER = "请输入有效的数字或切换命令";
/// Written before a paper that holds fewer questions than asked for, because no
/// unused question of the level was left; the number stands between the parts.
inline constexpr std::string_view SHORT_PAPER_BEFORE_COUNT = "没有足够的新题目，本次只生成了";
inline constexpr std::string_view SHORT_PAPER_AFTER_COUNT = "道题目";
/// After the login when the program was started with content options: the
/// options in words (describeContentOptions) stand after it.
inline constexpr std::string_view CONTENT_OPTIONS_BEFORE = "本次出题要求：";
/// Instead of a paper at 高中 when --whole-steps or --rational-answers is asked
/// without --degrees.
inline constexpr std::string_view OPTIONS_UNSUITED_TO_LEVEL =
    "高中题目都含三角函数，按弧度计算时几乎没有每一步都是整数或答案为整数、分数的题目，无法生成试卷；"
    "请加上--degrees按度计算，或切换级别";
inline constexpr std::string_view SAVE_SUCCESS = "题目已保存到: ";
inline constexpr std::string_view SAVE_FAILURE = "文件保存失败! 请检查目录权限。";
/// After the message that the account table cannot be read: nobody can log in.
inline constexpr std::string_view NO_ACCOUNTS_THIS_RUN = "，本次没有可用的账户";

// Reasons, one line each on standard error beside the messages above.
/// After a failed save: "试卷没有保存（磁盘空间不足）：" and the OS's words.
inline constexpr std::string_view SAVE_FAILURE_REASON_BEFORE = "试卷没有保存（";
inline constexpr std::string_view SAVE_FAILURE_REASON_AFTER = "）：";
/// A paper that cannot be read: "试卷文件无法读取（没有读取权限）：PATH: the OS's words".
inline constexpr std::string_view UNREADABLE_PAPER_BEFORE = "试卷文件无法读取（";
inline constexpr std::string_view UNREADABLE_PAPER_AFTER = "），下次保存前再试：";
/// After two seconds of waiting for the lock of the folder between the parts.
inline constexpr std::string_view LOCK_WAITING_BEFORE = "另一个会话正在文件夹";
inline constexpr std::string_view LOCK_WAITING_AFTER = "中保存试卷，正在等待";
/// On standard error before a login waits more than a second because its user
/// name failed too often: "登录失败次数过多，请等待2秒……".
inline constexpr std::string_view LOGIN_WAIT_BEFORE = "登录失败次数过多，请等待";
inline constexpr std::string_view LOGIN_WAIT_AFTER = "秒……";
/// An abandoned lock of the folder between the parts was broken.
inline constexpr std::string_view LOCK_BROKEN_BEFORE = "文件夹";
inline constexpr std::string_view LOCK_BROKEN_AFTER = "的锁已无人持有，已解除";
/// This session was stopped so long that its lock was broken by another.
inline constexpr std::string_view LOCK_LOST_BEFORE = "本会话暂停期间文件夹";
inline constexpr std::string_view LOCK_LOST_AFTER = "的锁被解除，重新取得并读取其间保存的试卷";
/// After the message that the default table could not be written.
inline constexpr std::string_view DEFAULTS_IN_MEMORY_ONLY = "，本次只在内存中使用默认账户";
/// When a start wrote the default table: "已在数据文件夹FOLDER中写入默认账户表
/// accounts.conf：9个账户都使用公开的默认密码，请尽快用 qinghe-accounts --folder
/// "FOLDER" passwd 用户名 逐个修改", FOLDER absolute; the password itself is
/// never shown.
inline constexpr std::string_view DEFAULTS_WRITTEN_BEFORE_FOLDER = "已在数据文件夹";
inline constexpr std::string_view DEFAULTS_WRITTEN_BEFORE_FILE = "中写入默认账户表";
inline constexpr std::string_view DEFAULTS_WRITTEN_BEFORE_COUNT = "：";
inline constexpr std::string_view DEFAULTS_WRITTEN_BEFORE_COMMAND_FOLDER =
    "个账户都使用公开的默认密码，请尽快用 qinghe-accounts --folder \"";
inline constexpr std::string_view DEFAULTS_WRITTEN_AFTER_COMMAND_FOLDER = "\" passwd 用户名 逐个修改";
}  // namespace texts

}  // namespace qinghe
