#pragma once

#include <string>

#include "data_folder/data_folder.h"
#include "platform/status.h"

namespace qinghe {

// The words, for people, that say why a file or folder operation failed, from
// the kind of its failure: the one place where a platform::Status becomes
// Chinese, used by the program's dialogue, the accounts tool and the print
// tool, which alone decide what to tell. Chinese, no line break.

/// What was attempted on a file.
enum class FileAction { Read, Write };

/// Why reading or writing a file (a paper, the account table, a lock) failed:
/// "磁盘空间不足", "没有写入权限", "所在文件夹不存在", "文件不存在", ...; a
/// kind without words of its own is "读取出错" or "写入出错".
std::string fileFailureReason(const platform::Status& status, FileAction action);

/// Why the lock of a teacher's folder could not be taken: a folder that is
/// missing, not writable, read-only or full is said as such (the words for
/// writing a file); whatever else kept the lock from being taken is the
/// lock's, "无法取得文件夹的锁".
std::string folderLockFailureReason(const platform::Status& status);

/// Why a folder could not be made or entered: "上一级文件夹不存在", "没有权限",
/// "文件系统只读", "磁盘空间不足", else "出错：" and the OS's words.
std::string folderFailureReason(const platform::Status& status);

/// The print tool's reason, the same for reading a paper, writing a page and
/// making the output folder: "文件夹不存在", "没有权限", "磁盘空间不足",
/// "文件系统是只读的", "不是普通文件", else the OS's words.
std::string printFailureReason(const platform::Status& status);

/// Why a page could not be opened in the browser: "没有找到 xdg-open" when
/// there is no program to open it with, else "浏览器没有打开它".
std::string browserFailureReason(const platform::Status& status);

/// Why the data folder cannot be used, as every program says it: e.g.
/// "无法使用数据文件夹D:\\青禾（上一级文件夹不存在）". `status` is the one that
/// enterDataFolder returned with `failure`.
std::string describeDataFolderFailure(const DataFolderFailure& failure, const platform::Status& status);

}  // namespace qinghe
