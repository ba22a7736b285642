#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qinghe {

/// The question texts one user has already received: filled from the paper files
/// at start-up, grown by paper assembly, never shrunk during a run. Texts are
/// compared byte for byte as whole texts.
class QuestionSet {
 public:
  QuestionSet() = default;

  bool contains(std::string_view text) const;
  /// Adds `text`; returns false when it was there already.
  bool insert(std::string_view text);
  void clear();
  std::size_t size() const;

 private:
  std::unordered_set<std::string> texts_;  // placeholder storage
};

}  // namespace qinghe
