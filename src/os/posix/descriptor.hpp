#pragma once

#include <utility>

#include <unistd.h>

namespace quillbox::os {

// Owns one descriptor, so that every way out of an operation closes what it opened on the way.
// Inline, since QuillBox makes and drops one for every directory and file it opens.
class Descriptor {
  public:
    explicit Descriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}
    // The descriptor held until now is closed at once, not when the other owner goes, so that
    // no descriptor outlives the owner that was told to let it go.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = other.release();
        }
        return *this;
    }

    int get() const { return descriptor_; }
    // Gives the descriptor away; the owner then holds none.
    int release() noexcept { return std::exchange(descriptor_, -1); }
    // Closes now, for the error that only close may report (a network share's deferred write):
    // close's result, or 0 when nothing was held. Linux releases the descriptor even when close
    // fails, so it is held no longer either way.
    int close() noexcept { return descriptor_ < 0 ? 0 : ::close(release()); }

  private:
    int descriptor_;
};

}  // namespace quillbox::os
