#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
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
  /// As insert(), and returns the set's own copy of `text` too, new or found.
  /// A stored text never moves: the view stays valid until the set is
  /// cleared or destroyed, however the set grows meanwhile.
  std::pair<std::string_view, bool> insertAndView(std::string_view text);
  /// A text with its hash, made where the text is read (on any thread), so
  /// that insertHashed() spends its time on the index alone.
  struct HashedText {
    std::string_view text;
    std::uint64_t hash;
  };
  static HashedText hashed(std::string_view text);
  /// Inserts the texts in their order, exactly as insert() on each would, but
  /// looks up the index slots of the texts a few ahead while it inserts, so
  /// that a large index costs fewer waits for memory. Each hash must be the
  /// one hashed() gives. Throws std::bad_alloc as insert() does.
  void insertHashed(std::span<const HashedText> texts);
  /// Makes room for `count` texts in all, so that filling the set up to that
  /// many never rebuilds the index (the arena still grows chunk by chunk). A
  /// hint: a set that grows past it still works. Throws std::bad_alloc when
  /// memory runs out; the set stays valid.
  void reserve(std::size_t count);
  /// Removes every text and gives the memory back.
  void clear();
  /// Every text, in the order they were inserted; views into the set, valid
  /// until it changes. For tests and tools: it sorts the whole index.
  std::vector<std::string_view> textsInInsertionOrder() const;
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
  // A slot: the high 32 bits of the text's hash (which also give the home
  // index), and the text's place in the arena (chunk index in the high 12
  // bits, offset in the low 20), or EMPTY.
  struct Slot {
    std::uint32_t tag;
    std::uint32_t ref;
  };
  static constexpr std::uint32_t EMPTY = 0xFFFFFFFFu;

  // Finds the slot of `text`, or the empty slot where it would go.
  std::size_t findSlot(std::string_view text, std::uint64_t hash) const;
  std::string_view textAt(std::uint32_t ref) const;
  std::uint32_t storeText(std::string_view text);
  std::size_t homeOf(std::uint32_t tag) const;
  // The place of `text` in the arena, and whether it was added.
  std::pair<std::uint32_t, bool> insertWithHash(std::string_view text, std::uint64_t hash);
  void rebuild(std::size_t newCapacity);
  void grow();

  // Chunks never move once allocated, so growing the arena copies no text.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunkUsed_ = 0;  // bytes used in the last chunk
  std::size_t chunkSize_ = 0;  // capacity of the last chunk
  std::unique_ptr<Slot[]> slots_;
  std::size_t capacity_ = 0;  // number of slots, or 0
  std::size_t size_ = 0;
};

}  // namespace qinghe
