/*
 * Keeps login sessions as small text files, one per session, named by a hash of the id. Creating a
 * session draws two random tokens, stages the text and publishes it under its final name; looking
 * one up reads and parses that file, drops it if expired and now and then renews its last-seen
 * time. Removing deletes the file, and sweeping walks the folder in slices. Sessions are not
 * cached in memory, so the files are the only state besides the sweep position.
 */
#include "web/session_store.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/temporary_files.h"
#include "print/content_hash.h"

namespace qinghe::web {

namespace {

// Counts raw bytes; the text form has two digits for each, so 32 bytes give the 64 characters that
// isHex checks.
constexpr std::size_t ID_BYTES = 32;
constexpr std::size_t SESSION_FILE_LIMIT = 4096;
// A session's `seen` is written again only when it is older than this: a
// page's every request need not write a file.
constexpr std::int64_t SEEN_REFRESH_SECONDS = 60;
// The stem of the session files staged before they get their names.
constexpr std::string_view STAGING_STEM = "session";

// Lower case only: isHex refuses "AF" where randomHex writes "af", so an id has one accepted
// spelling and hence one file name.
constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

bool isHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (HEX_DIGITS.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// parse must accept exactly what this writes: a new line here needs a branch there and a higher
// field count. The id is left out and find puts it back.
std::string render(const Session& session) {
  return "user " + session.user + "\ncsrf " + session.csrf + "\ncreated " + std::to_string(session.created) +
         "\nseen " + std::to_string(session.seen) + "\nmust-change-password " +
         (session.mustChangePassword ? "1" : "0") + "\n";
}

// The whole text must be a number: for "12x" parsing stops before the x and the end check fails.
// *value may have been changed by then, so callers must drop it on false.
bool readNumber(std::string_view text, std::int64_t* value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// The session a file holds; nothing for a file of another form (one cut
// short while it was read, say).
std::optional<Session> parse(std::string_view content) {
  Session session;
  int fields = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    // A last line without its line break may be cut short, as "seen 17" from a longer number, so
    // it refuses the whole file.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = content.substr(0, end);
    content.remove_prefix(end + 1);
    // Split at the first blank only, so a user name may itself hold blanks.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, blank);
    const std::string_view value = line.substr(blank + 1);
    if (key == "user" && !value.empty()) {
      session.user = std::string(value);
    } else if (key == "csrf" && isHex(value, 2 * ID_BYTES)) {
      session.csrf = std::string(value);
    } else if (key == "created" && readNumber(value, &session.created)) {
    } else if (key == "seen" && readNumber(value, &session.seen)) {
    } else if (key == "must-change-password" && (value == "0" || value == "1")) {
      session.mustChangePassword = value == "1";
    } else {
      return std::nullopt;
    }
    ++fields;
  }
  // Catches a file cut exactly between two lines, where each remaining line is well formed but
  // fewer than five are left.
  if (fields != 5) return std::nullopt;
  return session;
}

}  // namespace

bool sameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differing bits pile up in one value and the loop has no early exit; a single unequal character
  // leaves it nonzero. Only unequal lengths return at once.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  if (!platform::fillRandomBytes(random.data(), random.size())) return {};
  std::string hex;
  hex.reserve(2 * bytes);
  for (const unsigned char byte : random) {
    // High half first: the byte 0xAF becomes "af".
    hex.push_back(HEX_DIGITS[byte >> 4]);
    hex.push_back(HEX_DIGITS[byte & 0xF]);
  }
  return hex;
}

SessionStore::SessionStore(platform::FileSystem& fs, std::int64_t idleSeconds, std::int64_t maxSeconds)
    : fs_(fs), idleSeconds_(idleSeconds), maxSeconds_(maxSeconds) {}

std::string SessionStore::pathOf(std::string_view id) const {
  return std::string(SESSIONS_FOLDER) + "/" + sha256Hex(id);
}

bool SessionStore::expired(const Session& session, std::int64_t now) const {
  // Reaching a limit exactly already ends the session. The last test ends one whose creation lies
  // in the future, as after the clock was set back.
  return now - session.seen >= idleSeconds_ || now - session.created >= maxSeconds_ || now < session.created;
}

std::optional<Session> SessionStore::create(const std::string& user, bool mustChangePassword,
                                            platform::Status* status) {
  Session session;
  session.id = randomHex(ID_BYTES);
  session.csrf = randomHex(ID_BYTES);
  if (session.id.empty() || session.csrf.empty()) {
    *status = platform::Status::failure(platform::ErrorKind::Other, 0, "random source");
    return std::nullopt;
  }
  session.user = user;
  session.created = platform::currentTimeSeconds();
  session.seen = session.created;
  session.mustChangePassword = mustChangePassword;
  if (!fs_.directoryExists(SESSIONS_FOLDER)) (void)fs_.createDirectory(SESSIONS_FOLDER);
  platform::StagedFile staged;
  *status = platform::StagedFile::stage(fs_, SESSIONS_FOLDER, STAGING_STEM, render(session),
                                        platform::FileAccess::OwnerOnly, platform::Durability::Volatile, &staged);
  // Published only after staging succeeded, so the final name does not appear for a session whose
  // text was not written. No lock is needed: nobody else knows the fresh id yet.
  if (status->ok()) *status = staged.publishAsNew(pathOf(session.id));
  if (!status->ok()) return std::nullopt;
  return session;
}

std::optional<Session> SessionStore::find(std::string_view id) {
  // The id comes from the request's cookie; text of another shape is turned away before any file
  // is touched.
  if (!isHex(id, 2 * ID_BYTES)) return std::nullopt;
  const std::string path = pathOf(id);
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<Session> session;
  // A refresh by another server rewrites the file in place: a read that met
  // it half written is tried once more.
  for (int read = 0; read < 2 && !session; ++read) {
    std::string content;
    const platform::Status status = fs_.readSmallFile(path, SESSION_FILE_LIMIT, &content);
    if (status.kind() == platform::ErrorKind::NotFound) return std::nullopt;
    if (status.ok()) session = parse(content);
  }
  if (!session) return std::nullopt;
  session->id = std::string(id);
  const std::int64_t now = platform::currentTimeSeconds();
  if (expired(*session, now)) {
    (void)fs_.removeFile(path);
    return std::nullopt;
  }
  // With seen at 1000, a request at 1059 writes nothing and one at 1060 does. The stored time can
  // thus lag by up to 59 seconds, and the idle limit counts from it.
  if (now - session->seen >= SEEN_REFRESH_SECONDS) {
    session->seen = now;
    // In place, never creating: a session that a logout removed meanwhile
    // stays removed.
    (void)fs_.overwriteFileInPlace(path, render(*session), platform::Durability::Volatile);
  }
  return session;
}

void SessionStore::remove(std::string_view id) {
  // Also covers a browser without a session cookie, for which the caller passes an empty id.
  if (!isHex(id, 2 * ID_BYTES)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  (void)fs_.removeFile(pathOf(id));
}

void SessionStore::sweep(int most) {
  std::vector<std::string> names;
  if (!fs_.getFilesInDirectory(SESSIONS_FOLDER, &names).ok()) return;
  platform::removeAbandonedTemporaryFiles(fs_, SESSIONS_FOLDER, names, STAGING_STEM);
  const std::int64_t now = platform::currentTimeSeconds();
  // Leaves only names shaped like a hash, so other files in the folder are neither read nor
  // removed.
  std::erase_if(names, [](const std::string& name) { return !isHex(name, 64); });
  // The remainder below would otherwise divide by zero.
  if (names.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Each sweep starts where the last one stopped, so that every file is met
  // in turn however many live sessions come first in the listing.
  const std::size_t start = sweepStart_ % names.size();
  const std::size_t count = std::min(names.size(), static_cast<std::size_t>(most));
  // With 30 files and a limit of 20, one sweep takes 0 to 19 and stores 20; the next takes 20 to
  // 29, then 0 to 9, and stores 40, which the remainder turns into 10.
  sweepStart_ = start + count;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string& name = names[(start + k) % names.size()];
    const std::string path = std::string(SESSIONS_FOLDER) + "/" + name;
    std::string content;
    if (!fs_.readSmallFile(path, SESSION_FILE_LIMIT, &content).ok()) continue;
    const std::optional<Session> session = parse(content);
    // A file that does not parse is left alone: it may be one that another server is rewriting at
    // this moment.
    if (session && expired(*session, now)) (void)fs_.removeFile(path);
  }
}

}  // namespace qinghe::web
