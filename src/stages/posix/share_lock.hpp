#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace quillbox::stages {

// A lock every machine of a share sees, for a share whose own locks stay on the machine that
// took them (a FUSE mount keeps flock to itself): a directory beside the locked file,
// PATH.SHARE-LOCK, which only one can make, holding a file HOLDER that names its holder's host,
// boot and process. Taken only under the machine's own lock on PATH, which keeps two stages of one
// machine from judging one lock at once.
class ShareLock {
  public:
    // Takes the lock on PATH, waiting up to the given time; raises SystemFailure, naming the
    // lock and its holder, when it still stands then (a hold lasts one line's write, so it is
    // most likely left by a machine that went down). A lock whose holder is a process of this
    // machine that is gone, or of an earlier boot of it, is left from a run that was killed,
    // and is taken over; so is any lock made longer ago than the longest hold, whoever it
    // names or if it names no one. Another machine's younger lock is waited for.
    static std::unique_ptr<ShareLock> take(const std::string& path, std::chrono::milliseconds wait,
                                           std::chrono::seconds longest_hold);

    // Removes the lock. Should the share fail first, it stays; its holder is then a process
    // that is gone, so the next stage of this machine takes it over.
    ~ShareLock();
    ShareLock(const ShareLock&) = delete;
    ShareLock& operator=(const ShareLock&) = delete;

    // What the HOLDER file of this process's lock holds.
    static std::string holder_of_this_process();

  private:
    explicit ShareLock(std::string lock_path) : lock_path_(std::move(lock_path)) {}
    std::string lock_path_;
};

}  // namespace quillbox::stages
