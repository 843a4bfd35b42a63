#pragma once

#include <windows.h>

namespace quillbox::testing {

// Points a standard handle somewhere else until the end of the scope.
class ScopedStandardHandle {
  public:
    ScopedStandardHandle(DWORD which, HANDLE target)
        : which_(which), saved_(::GetStdHandle(which)) {
        ::SetStdHandle(which_, target);
    }
    ~ScopedStandardHandle() { ::SetStdHandle(which_, saved_); }
    ScopedStandardHandle(const ScopedStandardHandle&) = delete;
    ScopedStandardHandle& operator=(const ScopedStandardHandle&) = delete;

  private:
    DWORD which_;
    HANDLE saved_;
};

}  // namespace quillbox::testing
