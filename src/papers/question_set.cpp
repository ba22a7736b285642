#include "papers/question_set.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace qinghe {

namespace {

// Chunks start small, so that a set of a few texts (the texts of one paper) costs
// little, and double up to the largest size a 20-bit offset can address.
// Chunks that large are mapped from the OS by the allocator on their own, not
// carved from a heap where they would sit among the short-lived buffers of the
// threads that read the papers, and they hold memory only where they are used.
constexpr std::size_t FIRST_CHUNK_SIZE = 1024;
constexpr unsigned OFFSET_BITS = 20;
constexpr std::uint32_t OFFSET_MASK = (std::uint32_t{1} << OFFSET_BITS) - 1;
constexpr std::size_t MAX_CHUNK_SIZE = std::size_t{1} << OFFSET_BITS;
// The last chunk index with the last offset would spell EMPTY.
constexpr std::size_t MAX_CHUNKS = (std::size_t{1} << (32 - OFFSET_BITS)) - 1;
constexpr std::size_t FIRST_CAPACITY = 16;
// The home index is spread from the 32 bits of the tag.
constexpr std::size_t MAX_CAPACITY = std::size_t{1} << 32;

std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }

// A text is stored as its length (7 bits a byte, low bits first, the high bit set
// on every byte but the last), then its bytes.
std::size_t lengthPrefixSize(std::size_t length) {
  std::size_t bytes = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++bytes;
  }
  return bytes;
}

}  // namespace

std::string_view QuestionSet::textAt(std::uint32_t ref) const {
  const char* at = chunks_[ref >> OFFSET_BITS].get() + (ref & OFFSET_MASK);
  std::size_t length = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    length |= static_cast<std::size_t>(byte & 0x7Fu) << shift;
    if ((byte & 0x80u) == 0) break;
  }
  return {at, length};
}

std::uint32_t QuestionSet::storeText(std::string_view text) {
  const std::size_t needed = lengthPrefixSize(text.size()) + text.size();
  if (chunks_.empty() || chunkUsed_ + needed > chunkSize_ || chunkUsed_ > OFFSET_MASK) {
    if (chunks_.size() >= MAX_CHUNKS) throw std::bad_alloc();
    std::size_t size = chunks_.empty() ? FIRST_CHUNK_SIZE : std::min(chunkSize_ * 2, MAX_CHUNK_SIZE);
    // A text longer than a chunk (a long line in a file the program did not
    // write) gets a chunk of its own size.
    if (size < needed) size = needed;
    chunks_.reserve(chunks_.size() + 1);
    chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    chunkSize_ = size;
    chunkUsed_ = 0;
  }
  char* at = chunks_.back().get() + chunkUsed_;
  const auto ref = static_cast<std::uint32_t>(((chunks_.size() - 1) << OFFSET_BITS) | chunkUsed_);
  std::size_t length = text.size();
  while (length >= 0x80) {
    *at++ = static_cast<char>((length & 0x7Fu) | 0x80u);
    length >>= 7;
  }
  *at++ = static_cast<char>(length);
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  chunkUsed_ += needed;
  return ref;
}

// The tag spread over the slots by a multiply instead of a mask, so that the
// index can have any number of slots: a reserved index is sized to its texts,
// not rounded up to a power of two.
std::size_t QuestionSet::homeOf(std::uint32_t tag) const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(tag) * capacity_) >> 32);
}

std::size_t QuestionSet::findSlot(std::string_view text, std::uint64_t hash) const {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  for (std::size_t index = homeOf(tag);; index = index + 1 == capacity_ ? 0 : index + 1) {
    const Slot& slot = slots_[index];
    if (slot.ref == EMPTY) return index;
    if (slot.tag == tag && textAt(slot.ref) == text) return index;
  }
}

void QuestionSet::rebuild(std::size_t newCapacity) {
  auto newSlots = std::make_unique_for_overwrite<Slot[]>(newCapacity);
  for (std::size_t i = 0; i < newCapacity; ++i) newSlots[i].ref = EMPTY;
  std::unique_ptr<Slot[]> oldSlots = std::exchange(slots_, std::move(newSlots));
  const std::size_t oldCapacity = std::exchange(capacity_, newCapacity);
  for (std::size_t i = 0; i < oldCapacity; ++i) {
    const Slot slot = oldSlots[i];
    if (slot.ref == EMPTY) continue;
    // The index comes from the tag, so rebuilding reads no text.
    std::size_t index = homeOf(slot.tag);
    while (slots_[index].ref != EMPTY) index = index + 1 == capacity_ ? 0 : index + 1;
    slots_[index] = slot;
  }
}

void QuestionSet::grow() {
  if (capacity_ >= MAX_CAPACITY) throw std::bad_alloc();
  rebuild(capacity_ == 0 ? FIRST_CAPACITY : std::min(capacity_ * 2, MAX_CAPACITY));
}

void QuestionSet::reserve(std::size_t count) {
  // The same three quarters as insert() keeps to.
  const std::size_t wanted = std::min(count, MAX_CAPACITY);
  const std::size_t needed = std::min(std::max((wanted * 4 + 2) / 3, FIRST_CAPACITY), MAX_CAPACITY);
  if (needed > capacity_) rebuild(needed);
}

bool QuestionSet::contains(std::string_view text) const {
  if (size_ == 0) return false;
  return slots_[findSlot(text, hashOf(text))].ref != EMPTY;
}

bool QuestionSet::insert(std::string_view text) { return insertWithHash(text, hashOf(text)).second; }

std::pair<std::string_view, bool> QuestionSet::insertAndView(std::string_view text) {
  const auto [ref, added] = insertWithHash(text, hashOf(text));
  return {textAt(ref), added};
}

std::pair<std::uint32_t, bool> QuestionSet::insertWithHash(std::string_view text, std::uint64_t hash) {
  std::size_t index = 0;
  if (capacity_ != 0) {
    index = findSlot(text, hash);
    if (slots_[index].ref != EMPTY) return {slots_[index].ref, false};
  }
  // At most three quarters full, so that probe runs stay short. A new text
  // that fits goes into the empty slot its lookup ended at.
  if (capacity_ == 0 || (size_ + 1) * 4 > capacity_ * 3) {
    grow();
    index = findSlot(text, hash);
  }
  const std::uint32_t ref = storeText(text);
  slots_[index] = Slot{static_cast<std::uint32_t>(hash >> 32), ref};
  ++size_;
  return {ref, true};
}

QuestionSet::HashedText QuestionSet::hashed(std::string_view text) { return {text, hashOf(text)}; }

void QuestionSet::insertHashed(std::span<const HashedText> texts) {
  // Far enough ahead for the slot to arrive before its text's turn, near
  // enough for it to be still in the cache then.
  constexpr std::size_t AHEAD = 8;
  const auto prefetch = [this](std::uint64_t hash) {
    if (capacity_ != 0) __builtin_prefetch(&slots_[homeOf(static_cast<std::uint32_t>(hash >> 32))]);
  };
  for (std::size_t i = 0; i < texts.size() && i < AHEAD; ++i) prefetch(texts[i].hash);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i + AHEAD < texts.size()) prefetch(texts[i + AHEAD].hash);
    insertWithHash(texts[i].text, texts[i].hash);
  }
}

std::vector<std::string_view> QuestionSet::textsInInsertionOrder() const {
  // The arena is filled in order, chunk after chunk, so the places of the
  // texts sort the way they came in.
  std::vector<std::uint32_t> refs;
  refs.reserve(size_);
  for (std::size_t i = 0; i < capacity_; ++i) {
    if (slots_[i].ref != EMPTY) refs.push_back(slots_[i].ref);
  }
  std::sort(refs.begin(), refs.end());
  std::vector<std::string_view> texts;
  texts.reserve(refs.size());
  for (const std::uint32_t ref : refs) texts.push_back(textAt(ref));
  return texts;
}

void QuestionSet::clear() {
  chunks_.clear();
  chunks_.shrink_to_fit();
  chunkUsed_ = 0;
  chunkSize_ = 0;
  slots_.reset();
  capacity_ = 0;
  size_ = 0;
}

}  // namespace qinghe
