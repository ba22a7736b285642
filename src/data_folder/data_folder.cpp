/*
 * Chooses the folder a program works in and makes it the process's working folder. An option loop
 * calls readDataFolderOption at each word, gathering at most one choice; enterDataFolder then
 * resolves that choice, or the environment variable when there is none, to a path and enters it,
 * creating the folder if needed. Entering changes the working folder of the whole process, so
 * relative paths used before and after it can mean different places.
 */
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

}  // namespace

DataFolderOptionRead readDataFolderOption(const std::vector<std::string>& args, std::size_t* index,
                                          DataFolderChoice* choice, std::string* problem) {
  const std::string& word = args[*index];
  // The option is read into locals and stored only at the end, so *choice and *index keep their
  // values when the word is refused or is another option.
  DataFolderChoice read;
  std::size_t last = *index;
  if (word == DOCUMENTS_OPTION) {
    // The folder name stays empty here; enterDataFolder works it out when it looks up the
    // Documents folder.
    read.source = DataFolderChoice::Source::Documents;
  } else if (word == FOLDER_OPTION || word.starts_with(std::string(FOLDER_OPTION) + "=")) {
    // Matching the bare word or the word with "=" keeps a longer option such as "--folders" from
    // being taken for this one.
    read.source = DataFolderChoice::Source::Option;
    // A longer word can only be the "=" form. In "--folder=a" the "=" is at position 8, so the
    // name starts at 9.
    if (word.size() > FOLDER_OPTION.size()) {
      read.folder = word.substr(FOLDER_OPTION.size() + 1);
    } else if (last + 1 < args.size()) {
      // The next word is taken as the folder whatever it looks like, even if it starts with "--".
      read.folder = args[++last];
    } else {
      *problem = "--folder后面缺少文件夹";
      return DataFolderOptionRead::Bad;
    }
    // Catches both "--folder=" and an empty word after "--folder".
    if (read.folder.empty()) {
      *problem = "--folder后面的文件夹不能为空";
      return DataFolderOptionRead::Bad;
    }
  } else {
    return DataFolderOptionRead::NotThisOption;
  }
  // Checked after the option's own words, and for either spelling: repeating the same option is
  // refused as well.
  if (choice->source != DataFolderChoice::Source::None) {
    *problem = "只能指定一个数据文件夹（--folder或--documents-folder只能出现一次）";
    return DataFolderOptionRead::Bad;
  }
  *choice = std::move(read);
  *index = last;
  return DataFolderOptionRead::Taken;
}

std::string_view dataFolderUsage() { return USAGE; }

platform::Status enterDataFolder(const DataFolderChoice& choice, DataFolderFailure* failure) {
  std::string folder = choice.folder;
  if (choice.source == DataFolderChoice::Source::Documents) {
    std::string documents;
    const platform::Status found = platform::documentsFolder(&documents);
    if (!found.ok()) {
      *failure = DataFolderFailure{DataFolderStep::Documents, ""};
      return found;
    }
    // Windows names it with "\", and the folder is named in messages as it is joined here.
    const std::string separator = documents.find('\\') != std::string::npos ? "\\" : "/";
    if (!documents.ends_with(separator)) documents += separator;
    folder = documents + DOCUMENTS_DATA_FOLDER_NAME;
  } else if (choice.source == DataFolderChoice::Source::None) {
    const std::optional<std::string> variable = platform::environmentVariable(DATA_FOLDER_VARIABLE);
    // No option and no variable: success, with the working folder and *failure left as they were.
    if (!variable) return {};
    if (variable->empty()) {
      *failure = DataFolderFailure{DataFolderStep::Variable, ""};
      return platform::Status::failure(platform::ErrorKind::NotFound, 0, DATA_FOLDER_VARIABLE);
    }
    folder = *variable;
  }
  *failure = DataFolderFailure{DataFolderStep::Folder, folder};
  // *failure is already filled in by now, even if entering succeeds, so it means something only
  // together with a failed status.
  platform::Status entered = platform::enterWorkingFolder(folder);
  // Only a missing folder is created; any other failure to enter goes straight back to the caller.
  if (entered.kind() == platform::ErrorKind::NotFound) {
    // The data folder becomes the process's working folder: it is on the OS's file system.
    const platform::Status made = platform::osFileSystem().createDirectory(folder);
    // AlreadyExists: another program made it meanwhile, or a file has the name.
    if (!made.ok() && made.kind() != platform::ErrorKind::AlreadyExists) return made;
    entered = platform::enterWorkingFolder(folder);
    // The name exists, yet no folder can be entered under it. The creation's status is returned
    // because AlreadyExists explains this, where NotFound would mislead.
    if (made.kind() == platform::ErrorKind::AlreadyExists && entered.kind() == platform::ErrorKind::NotFound) {
      failure->step = DataFolderStep::NameTaken;
      return made;
    }
  }
  return entered;
}

}  // namespace qinghe
