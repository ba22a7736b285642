#include "data_folder/data_folder.h"

#include <optional>
#include <utility>

#include "platform/file_system.h"
#include "platform/status.h"
#include "platform/working_folder.h"

namespace qinghe {

namespace {

constexpr std::string_view FOLDER_OPTION = "--folder";
constexpr std::string_view DOCUMENTS_OPTION = "--documents-folder";

constexpr std::string_view USAGE =
    "  --folder 文件夹      在该文件夹中工作（不存在时创建），不用当前文件夹；\n"
    "                       没有这个选项时用环境变量QINGHE_FOLDER指定的文件夹\n"
    "  --documents-folder   在用户“文档”文件夹中的“青禾”文件夹中工作（不存在时创建）\n";

// Why `folder` could not be made or entered, from the kind of failure.
std::string reasonFor(const platform::Status& status) {
  switch (status.kind()) {
    case platform::ErrorKind::NotFound: return "上一级文件夹不存在";
    case platform::ErrorKind::PermissionDenied: return "没有权限";
    case platform::ErrorKind::ReadOnly: return "文件系统只读";
    case platform::ErrorKind::NoSpace: return "磁盘空间不足";
    default: return "出错：" + status.toString();
  }
}

std::string cannotUse(const std::string& folder, const std::string& reason) {
  return "无法使用数据文件夹" + folder + "（" + reason + "）";
}

}  // namespace

DataFolderOptionRead readDataFolderOption(const std::vector<std::string>& args, std::size_t* index,
                                          DataFolderChoice* choice, std::string* problem) {
  const std::string& word = args[*index];
  DataFolderChoice read;
  std::size_t last = *index;
  if (word == DOCUMENTS_OPTION) {
    read.source = DataFolderChoice::Source::DOCUMENTS;
  } else if (word == FOLDER_OPTION || word.starts_with(std::string(FOLDER_OPTION) + "=")) {
    read.source = DataFolderChoice::Source::OPTION;
    if (word.size() > FOLDER_OPTION.size()) {
      read.folder = word.substr(FOLDER_OPTION.size() + 1);
    } else if (last + 1 < args.size()) {
      read.folder = args[++last];
    } else {
      *problem = "--folder后面缺少文件夹";
      return DataFolderOptionRead::BAD;
    }
    if (read.folder.empty()) {
      *problem = "--folder后面的文件夹不能为空";
      return DataFolderOptionRead::BAD;
    }
  } else {
    return DataFolderOptionRead::NOT_THIS_OPTION;
  }
  if (choice->source != DataFolderChoice::Source::NONE) {
    *problem = "只能指定一个数据文件夹（--folder或--documents-folder只能出现一次）";
    return DataFolderOptionRead::BAD;
  }
  *choice = std::move(read);
  *index = last;
  return DataFolderOptionRead::TAKEN;
}

std::string_view dataFolderUsage() { return USAGE; }

bool enterDataFolder(const DataFolderChoice& choice, std::string* message) {
  std::string folder = choice.folder;
  if (choice.source == DataFolderChoice::Source::DOCUMENTS) {
    std::string documents;
    const platform::Status found = platform::documentsFolder(&documents);
    if (!found.ok()) {
      *message = "找不到用户的“文档”文件夹（" + found.toString() + "）";
      return false;
    }
    // Windows names it with "\", and the folder is named in messages as it is joined here.
    const std::string separator = documents.find('\\') != std::string::npos ? "\\" : "/";
    if (!documents.ends_with(separator)) documents += separator;
    folder = documents + DOCUMENTS_DATA_FOLDER_NAME;
  } else if (choice.source == DataFolderChoice::Source::NONE) {
    const std::optional<std::string> variable = platform::environmentVariable(DATA_FOLDER_VARIABLE);
    if (!variable) return true;
    if (variable->empty()) {
      *message = std::string("环境变量") + DATA_FOLDER_VARIABLE + "为空；要在当前文件夹中工作，请删除这个变量";
      return false;
    }
    folder = *variable;
  }
  platform::Status entered = platform::enterWorkingFolder(folder);
  if (entered.kind() == platform::ErrorKind::NotFound) {
    const platform::Status made = platform::createDirectory(folder);
    // AlreadyExists: another program made it meanwhile, or a file has the name.
    if (!made.ok() && made.kind() != platform::ErrorKind::AlreadyExists) {
      *message = cannotUse(folder, reasonFor(made));
      return false;
    }
    entered = platform::enterWorkingFolder(folder);
    if (made.kind() == platform::ErrorKind::AlreadyExists && entered.kind() == platform::ErrorKind::NotFound) {
      *message = cannotUse(folder, "已有同名的文件，不是文件夹");
      return false;
    }
  }
  if (!entered.ok()) {
    *message = cannotUse(folder, reasonFor(entered));
    return false;
  }
  return true;
}

}  // namespace qinghe
