// Stands in for the command interpreter: writes each descriptor it was started with and what
// it is open on, one "NUMBER TARGET" line each, into the file its QUILLBOX_RECORD variable
// names. The listing is taken before that file is opened, so it holds only what was inherited.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main() {
    const char* record = std::getenv("QUILLBOX_RECORD");
    DIR* listing = ::opendir("/proc/self/fd");
    if (record == nullptr || listing == nullptr) {
        return 1;
    }
    std::string lines;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || std::atoi(name.c_str()) == ::dirfd(listing)) {
            continue;
        }
        char target[4096];
        const ssize_t length = ::readlinkat(::dirfd(listing), name.c_str(), target, sizeof target);
        lines += name + ' ' +
                 std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0) + '\n';
    }
    ::closedir(listing);
    const int out = ::open(record, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::write(out, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
        return 1;
    }
    return ::close(out) == 0 ? 0 : 1;
}
