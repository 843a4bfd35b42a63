#pragma once

#include <utility>

#include <windows.h>

namespace quillbox::os {

// Owns one handle, so that every way out of an operation closes what it opened on the way.
// CreateFile reports a failure as INVALID_HANDLE_VALUE and most other calls as NULL; neither is
// a handle to close.
class Handle {
  public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    // The handle held until now is closed at once, not when the other owner goes, so that no
    // handle outlives the owner that was told to let it go.
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
        }
        return *this;
    }

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Gives the handle away; the owner then holds none.
    HANDLE release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // Closes now, for the error that only closing may report: false when CloseHandle failed,
    // with its error left for GetLastError. The handle is held no longer either way.
    bool close() noexcept {
        const HANDLE handle = release();
        return handle == nullptr || handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
    }

  private:
    HANDLE handle_;
};

}  // namespace quillbox::os
