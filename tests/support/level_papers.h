#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qinghe::testing {

/// The real qinghe program saves one paper of `count` questions for 张三1
/// (小学), 李四1 (初中) and 王五1 (高中) in `dir`, each named from the fixed
/// clock (FIXED_TIME). Returns the path of each level's paper by level name.
std::map<std::string, std::filesystem::path> writeLevelPapers(const std::filesystem::path& dir, int count);

/// The question texts of the paper file `paper`, in paper order.
std::vector<std::string> questionsOf(const std::filesystem::path& paper);

/// A question as its page shows it: × for *, ÷ for / and the typographic
/// minus for -.
std::string shownOnPage(const std::string& question);

}  // namespace qinghe::testing
