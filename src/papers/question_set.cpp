#include "papers/question_set.h"

namespace qinghe {

bool QuestionSet::contains(std::string_view text) const { return texts_.count(std::string(text)) != 0; }
bool QuestionSet::insert(std::string_view text) { return texts_.emplace(text).second; }
void QuestionSet::clear() { texts_.clear(); }
std::size_t QuestionSet::size() const { return texts_.size(); }

}  // namespace qinghe
