#include "papers/paper_store.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace qinghe {

// Placeholder implementations until the paper files are built.
bool directoryExists(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

bool createDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

std::vector<std::string> getFilesInDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

void loadUserQuestions(const std::string& /*folder*/, QuestionSet& into) { into.clear(); }

bool savePaper(const std::string& folder, const std::tm& localTime, const std::vector<std::string>& questions,
               std::string* savedPath) {
  char name[64];
  std::snprintf(name, sizeof name, "%d-%02d-%02d-%02d-%02d-%02d.txt", localTime.tm_year + 1900,
                localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
  const std::string path = folder + "/" + name;
  std::ofstream out(path);
  if (!out) return false;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    out << i + 1 << ". " << questions[i];
    if (i + 1 < questions.size()) out << "\n\n";
  }
  *savedPath = path;
  return true;
}

}  // namespace qinghe
