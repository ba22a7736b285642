#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "papers/question_set.h"

namespace qinghe {

/// A set of entry names, held as compactly as a history's question texts: a
/// name costs its bytes and about a dozen more, where a node-based set of
/// strings costs some hundred. A session keeps the name of every paper it has
/// read for the whole run, as many names as a teacher has papers.
class NameSet {
 public:
  bool contains(std::string_view name) const;
  /// Adds `name` when it is not there; returns the set's own copy of it, which
  /// stays in place as long as the set lives and is not cleared, whatever is
  /// added or erased meanwhile.
  std::string_view insert(std::string_view name);
  /// Takes `name` out, when it is there.
  void erase(std::string_view name);
  /// Makes room for `count` names in all (a hint, as QuestionSet::reserve).
  void reserve(std::size_t count) { stored_.reserve(count); }
  std::size_t size() const { return stored_.size() - erased_.size(); }
  bool operator==(const NameSet& other) const;

 private:
  // Every name ever added; a name erased stays stored (its copy must stay in
  // place) and is listed in erased_. Erasing is rare: a paper that vanished or
  // could not be read.
  QuestionSet stored_;
  std::unordered_set<std::string> erased_;
};

}  // namespace qinghe
