#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qinghe {

/// The format of the record of recent saves, for its writer and its reader
/// alike (how the sessions of a teacher keep and follow it is told in
/// papers/paper_store.h). The record is the file RECENT_PAPERS_FILE in the
/// teacher's folder, at most RECENT_PAPERS_LIMIT bytes of lines that each end
/// in LF:
///
///   TOKEN COUNT   TOKEN names this record: one or more bytes, no blank, no LF;
///                 COUNT, in decimal digits alone, counts the saves it recorded
///   NAME          the file names of the last saved papers, oldest first, each
///   ...           a paper file name (isPaperFileName) without '/'; no more than
///                 COUNT of them, and the writer keeps RECENT_PAPERS_KEPT at most
///   end           the last line: without it the record is not whole

inline constexpr const char* RECENT_PAPERS_FILE = ".recent-papers";
inline constexpr std::size_t RECENT_PAPERS_KEPT = 64;
/// The last line of a whole record.
inline constexpr std::string_view RECENT_PAPERS_END = "end\n";
/// A record is some 64 names of 30 bytes; a longer file is no record.
inline constexpr std::size_t RECENT_PAPERS_LIMIT = 16384;

/// A record of recent saves, as written or read.
struct RecentPapers {
  std::string token;
  std::uint64_t count = 0;
  std::vector<std::string> names;

  bool operator==(const RecentPapers&) const = default;
};

/// Reads `content`, the bytes of a record file, into *recent, which is cleared
/// first. Returns true when `content` is a whole record as described above,
/// false for anything else: a part-written record, one this program did not
/// write, a damaged one. After a false *recent holds the fields read before
/// the fault was found, and each name there is a paper file name.
bool parseRecentPapers(std::string_view content, RecentPapers* recent);

/// The bytes of the record file that holds `recent`, whose token has no blank
/// and no LF and whose names are paper file names.
std::string formatRecentPapers(const RecentPapers& recent);

}  // namespace qinghe
