/*
 * Wraps one lock per folder and learns through its own observer whether an abandoned one was
 * broken.
 */
#include "papers/folder_lock.h"

#include <utility>

namespace qinghe {

FolderLock::FolderLock(std::string folder, locking::Observer observer)
    : folder_(std::move(folder)), observer_(std::move(observer)) {}

platform::Status FolderLock::retake() {
  // Removes a lock folder that is still this session's own, so take() does not meet it as held.
  lock_.release();
  return take();
}

platform::Status FolderLock::take() {
  brokeAbandoned_ = false;
  locking::Options options;
  options.observer = [this](locking::Event event, const std::string& entry) {
    if (event == locking::Event::Broken) brokeAbandoned_ = true;
    if (observer_) observer_(event, entry);
  };
  return locking::Lock::take(folder_ + "/" + FOLDER_LOCK_FILE, options, &lock_);
}

}  // namespace qinghe
