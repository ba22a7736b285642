/*
 * Takes a folder's lock through locking::Lock, listening to its events to remember whether a lock
 * was broken on the way.
 */
#include "papers/folder_lock.h"

#include <utility>

namespace qinghe {

FolderLock::FolderLock(platform::FileSystem& fs, std::string folder, locking::Observer observer,
                       platform::MonotonicClock& clock)
    : fs_(fs), folder_(std::move(folder)), observer_(std::move(observer)), clock_(clock) {}

platform::Status FolderLock::retake() {
  lock_.release();
  return take();
}

platform::Status FolderLock::take() {
  // Cleared on every take, so that a retake does not report an earlier break.
  brokeAbandoned_ = false;
  locking::Options options{fs_};
  options.clock = &clock_;
  options.observer = [this](locking::Event event, const std::string& entry) {
    if (event == locking::Event::Broken) brokeAbandoned_ = true;
    // The observer is optional, and calling an empty std::function throws.
    if (observer_) observer_(event, entry);
  };
  return locking::Lock::take(folder_ + "/" + FOLDER_LOCK_FILE, options, &lock_);
}

}  // namespace qinghe
