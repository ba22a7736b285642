#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/status.h"

namespace qinghe::web {

/// The folder of the sessions, in the data folder.
inline constexpr const char* SESSIONS_FOLDER = ".web-sessions";

/// One logged-in browser.
struct Session {
  std::string id;                   ///< 64 hexadecimal digits: the cookie's value, never stored
  std::string user;                 ///< the teacher's user name
  std::string csrf;                 ///< 64 hexadecimal digits every form of the session carries
  std::int64_t created = 0;         ///< calendar seconds of the login
  std::int64_t seen = 0;            ///< calendar seconds of a recent request (refreshed at most once a minute)
  bool mustChangePassword = false;  ///< logged in with the public default password
};

/// The sessions of every server of one data folder, kept as files there, so
/// that a second server on the same folder accepts a session the first one
/// made, and a logout on one ends it on all. Each session is the file
/// SESSIONS_FOLDER/S, S the SHA-256 of its id in hexadecimal: whoever reads
/// the folder learns no id. The file holds the lines "user NAME", "csrf HEX",
/// "created N", "seen N" and "must-change-password 0|1". A session ends
/// `idleSeconds` after it was last seen and `maxSeconds` after it was made,
/// by the calendar clock (platform::currentTimeSeconds). Safe to use from
/// many threads.
class SessionStore {
 public:
  /// The files are on `fs` (the data folder is the working folder), which
  /// must outlive the store.
  SessionStore(platform::FileSystem& fs, std::int64_t idleSeconds, std::int64_t maxSeconds);
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  /// A new session of `user` with a fresh id and token from the OS's random
  /// source, written whole before it returns. Nothing, with *status saying
  /// why, when it could not be written or the random source failed.
  std::optional<Session> create(const std::string& user, bool mustChangePassword, platform::Status* status);

  /// The live session of `id`; nothing for an id of another form, an unknown
  /// one and one that expired (whose file is removed). Marks it seen.
  std::optional<Session> find(std::string_view id);

  /// Ends the session of `id` everywhere (removes its file).
  void remove(std::string_view id);

  /// Removes the files of up to `most` sessions that expired, so that
  /// sessions never logged out do not pile up.
  void sweep(int most);

 private:
  std::string pathOf(std::string_view id) const;
  bool expired(const Session& session, std::int64_t now) const;

  platform::FileSystem& fs_;
  std::int64_t idleSeconds_;
  std::int64_t maxSeconds_;
  // Keeps this server's refresh of a session from running into its own
  // removal of it.
  std::mutex mutex_;
  std::size_t sweepStart_ = 0;
};

/// True when `a` and `b` are equal, in a time that does not depend on where
/// they first differ.
bool sameSecret(std::string_view a, std::string_view b);

/// `bytes` random bytes from the OS's source in hexadecimal; empty when the
/// source failed.
std::string randomHex(std::size_t bytes);

}  // namespace qinghe::web
