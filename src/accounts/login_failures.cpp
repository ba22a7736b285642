#include "accounts/login_failures.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <optional>
#include <utility>
#include <vector>

#include "platform/temporary_files.h"

namespace qinghe {

namespace {

// The longest name whose record is named by its bytes in hexadecimal: 97
// characters with the "n" before them, well within the 255 of a file name
// and leaving room for a long data folder under Windows' 260 of a path.
constexpr std::size_t LONGEST_NAME_SPELLED_OUT = 48;

// The stem of the temporary files that a record is staged under, and of the
// probe that learns the file server's time.
constexpr std::string_view STAGING_STEM = "record";

// A record longer than this is no record of this program.
constexpr std::size_t LONGEST_RECORD = 16;

// Counts stop growing here: the wait is at its longest long before.
constexpr int MOST_COUNTED_FAILURES = 1000000;

// Down to this many records when pruning, so that a stream of new names lists
// the folder once every few dozen names, not at every one.
constexpr int RECORDS_AFTER_PRUNING = LOGIN_FAILURE_RECORDS_KEPT - LOGIN_FAILURE_RECORDS_KEPT / 10;

constinit std::atomic<int> waitUnitMilliseconds{LOGIN_WAIT_UNIT_MILLISECONDS};

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

bool isHexDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return HEX_DIGITS.find(c) != std::string_view::npos; });
}

// True for the names loginFailureRecordName gives, and only for those: other
// entries of the folder are not this program's to remove.
bool isRecordName(std::string_view name) {
  if (name.starts_with('n')) return name.size() % 2 == 1 && isHexDigits(name.substr(1));
  return name.size() == 17 && name[0] == 'h' && isHexDigits(name.substr(1));
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

void appendHex(std::uint64_t value, int digits, std::string* out) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(HEX_DIGITS[(value >> shift) & 0xF]);
}

// The count a record's content holds; nothing for content of another form.
std::optional<int> countOf(std::string_view content) {
  if (!content.ends_with('\n')) return std::nullopt;
  content.remove_suffix(1);
  int count = 0;
  const auto [end, error] = std::from_chars(content.data(), content.data() + content.size(), count);
  if (content.empty() || error != std::errc() || end != content.data() + content.size() || count < 0) {
    return std::nullopt;
  }
  return count;
}

}  // namespace

std::string loginFailureRecordName(std::string_view username) {
  const bool hashed = username.size() > LONGEST_NAME_SPELLED_OUT;
  std::string name(1, hashed ? 'h' : 'n');
  if (hashed) {
    appendHex(fnv1a64(username), 16, &name);
  } else {
    for (const char c : username) appendHex(static_cast<unsigned char>(c), 2, &name);
  }
  return name;
}

int loginWaitMilliseconds(int failures) {
  if (failures < FREE_LOGIN_FAILURES) return 0;
  const int unit = waitUnitMilliseconds.load(std::memory_order_relaxed);
  const int doublings = std::min(failures - FREE_LOGIN_FAILURES, 5);  // 2^5 units pass the limit
  return std::min(unit << doublings, unit * MOST_LOGIN_WAIT_UNITS);
}

void setLoginWaitUnitMilliseconds(int milliseconds) {
  if (milliseconds >= 1 && milliseconds <= LOGIN_WAIT_UNIT_MILLISECONDS) {
    waitUnitMilliseconds.store(milliseconds, std::memory_order_relaxed);
  }
}

LoginFailures::LoginFailures(platform::FileSystem& fs, std::string folder, platform::MonotonicClock& clock)
    : fs_(fs), folder_(std::move(folder)), clock_(clock) {}

std::string LoginFailures::recordPath(std::string_view username) const {
  return folder_ + "/" + loginFailureRecordName(username);
}

int LoginFailures::failuresOf(std::string_view username) {
  const std::string path = recordPath(username);
  std::string content;
  if (!fs_.readSmallFile(path, LONGEST_RECORD, &content).ok()) return 0;
  const std::optional<int> count = countOf(content);
  if (!count || *count == 0) return 0;
  // The record's time and the time now both come from the file server's
  // clock, whichever computers wrote the record.
  platform::EntryInfo info;
  std::int64_t now = 0;
  if (fs_.inspectEntry(path, &info).ok() && info.type == platform::EntryType::File &&
      platform::serverTimeNow(fs_, folder_, STAGING_STEM, &now).ok() &&
      now - info.modifiedNanoseconds > LOGIN_FAILURES_FORGOTTEN_AFTER_SECONDS * 1000000000LL) {
    return 0;
  }
  return *count;
}

std::int64_t LoginFailures::remainingWaitMilliseconds(std::string_view username) {
  const std::string path = recordPath(username);
  std::string content;
  if (!fs_.readSmallFile(path, LONGEST_RECORD, &content).ok()) return 0;
  const std::optional<int> count = countOf(content);
  if (!count) return 0;
  const std::int64_t wait = loginWaitMilliseconds(*count);
  platform::EntryInfo info;
  std::int64_t now = 0;
  if (wait == 0 || !fs_.inspectEntry(path, &info).ok() || info.type != platform::EntryType::File ||
      !platform::serverTimeNow(fs_, folder_, STAGING_STEM, &now).ok()) {
    return 0;
  }
  // A record from the server's future (clocks of two servers) counts as just written.
  const std::int64_t passed = std::max<std::int64_t>(0, (now - info.modifiedNanoseconds) / 1000000);
  return std::max<std::int64_t>(0, wait - passed);
}

bool LoginFailures::attempt(std::string_view username, const std::function<bool()>& check,
                            const std::function<void(int seconds)>& onLongWait) {
  const int wait = loginWaitMilliseconds(failuresOf(username));
  if (wait > 1000 && onLongWait) onLongWait((wait + 999) / 1000);
  if (wait > 0) clock_.sleep(wait);
  const bool right = check();
  if (right) {
    clear(username);
  } else {
    recordFailure(username);
  }
  return right;
}

void LoginFailures::recordFailure(std::string_view username) {
  const std::string path = recordPath(username);
  if (!fs_.directoryExists(folder_)) (void)fs_.createDirectory(folder_);
  platform::EntryInfo before;
  const bool isNew = !fs_.inspectEntry(path, &before).ok() || before.type == platform::EntryType::Missing;
  // Read again rather than taken from before the wait: failures that other
  // processes counted meanwhile are kept.
  const int failures = std::min(failuresOf(username) + 1, MOST_COUNTED_FAILURES);
  platform::StagedFile staged;
  if (!platform::StagedFile::stage(fs_, folder_, STAGING_STEM, std::to_string(failures) + "\n",
                                   platform::FileAccess::Default, platform::Durability::Volatile, &staged)
           .ok() ||
      !staged.publishReplacing(path).ok()) {
    return;
  }
  if (isNew) keepWithinBound(loginFailureRecordName(username));
}

void LoginFailures::clear(std::string_view username) { (void)fs_.removeFile(recordPath(username)); }

void LoginFailures::keepWithinBound(const std::string& kept) {
  std::vector<std::string> names;
  if (!fs_.getFilesInDirectory(folder_, &names).ok()) return;
  // Records staged by processes killed before they published them.
  platform::removeAbandonedTemporaryFiles(fs_, folder_, names, STAGING_STEM);
  std::erase_if(names, [](const std::string& name) { return !isRecordName(name); });
  if (static_cast<int>(names.size()) <= LOGIN_FAILURE_RECORDS_KEPT) return;
  // Oldest first by the server's times, which the records all carry alike.
  std::vector<std::pair<std::int64_t, std::string>> byAge;
  for (std::string& name : names) {
    platform::EntryInfo info;
    if (name == kept || !fs_.inspectEntry(folder_ + "/" + name, &info).ok()) continue;
    byAge.emplace_back(info.modifiedNanoseconds, std::move(name));
  }
  std::sort(byAge.begin(), byAge.end());
  const std::size_t excess = names.size() - static_cast<std::size_t>(RECORDS_AFTER_PRUNING);
  for (std::size_t i = 0; i < excess && i < byAge.size(); ++i) (void)fs_.removeFile(folder_ + "/" + byAge[i].second);
}

}  // namespace qinghe
