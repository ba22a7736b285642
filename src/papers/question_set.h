#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qinghe {

/// The question texts one user has already received: filled from the paper files
/// at start-up, grown by paper assembly, never shrunk during a run. Texts are
/// compared byte for byte as whole texts. Built for a history that grows for
/// years: the texts live in a chunked arena and the index holds 8 bytes a slot.
class QuestionSet {
 public:
  QuestionSet() = default;
  QuestionSet(QuestionSet&&) noexcept = default;
  QuestionSet& operator=(QuestionSet&&) noexcept = default;
  // A copy of a whole history is never wanted; copying one would be a bug.
  QuestionSet(const QuestionSet&) = delete;
  QuestionSet& operator=(const QuestionSet&) = delete;

  /// True when a text equal to `text` is in the set.
  bool contains(std::string_view text) const;
  /// Adds a copy of `text`; returns false (and stores nothing) when it was there
  /// already. Throws std::bad_alloc when memory runs out; the set stays valid.
  bool insert(std::string_view text);
  /// Removes every text and gives the memory back.
  void clear();
  std::size_t size() const { return size_; }
  /// Calls `visit` with every text, in no particular order. The views are
  /// valid while the set is not changed.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < capacity_; ++i) {
      if (slots_[i].ref != EMPTY) visit(textAt(slots_[i].ref));
    }
  }
  bool empty() const { return size_ == 0; }

 private:
  // A slot: the high 32 bits of the text's hash (whose low bits also give the
  // home index), and the text's place in the arena (chunk index in the high 16
  // bits, offset in the low 16), or EMPTY.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t ref;
  };
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

  // Finds the slot of `text`, or the empty slot where it would go.
  std::size_t findSlot(std::string_view text, std::uint64_t hash) const;
  std::string_view textAt(std::uint32_t ref) const;
  std::uint32_t storeText(std::string_view text);
  void grow();

  // Chunks never move once allocated, so growing the arena copies no text.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = 0;  // bytes used in the last chunk
  std::size_t chunkSize_ = 0;  // capacity of the last chunk
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // number of slots, a power of two, or 0
  std::size_t size_ = 0;
};

}  // namespace qinghe
