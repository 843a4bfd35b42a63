#include "stages/posix/share_lock.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "stages/system.hpp"

namespace quillbox::stages {

namespace {

constexpr std::chrono::milliseconds poll(25);
// A holder writes its name right after making the file; one that is still empty this long after
// it was first seen belongs to a stage killed in between.
constexpr std::chrono::seconds unnamed_holder_grace(2);

[[noreturn]] void fail(const std::string& what, int error) {
    throw SystemFailure(what + ": " + std::strerror(error));
}

std::string host_name() {
    struct utsname names {};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

// Tells one boot of the machine from the next, where process ids start over.
std::string boot_id() {
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// The value of NAME=VALUE among the holder's blank-separated fields; empty when missing.
std::string_view field(std::string_view holder, std::string_view name) {
    while (!holder.empty()) {
        const auto end = holder.find_first_of(" \n");
        const std::string_view word = holder.substr(0, end);
        if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=') {
            return word.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) {
            break;
        }
        holder.remove_prefix(end + 1);
    }
    return {};
}

// True when the holder is a process of this machine that is gone.
bool holder_is_gone(std::string_view holder) {
    const std::string_view host = field(holder, "host");
    if (host.empty() || host != host_name()) {
        return false;
    }
    if (field(holder, "boot") != boot_id()) {
        return true;
    }
    const std::string_view digits = field(holder, "pid");
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const pid_t pid = static_cast<pid_t>(std::stoi(std::string(digits)));
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// What the lock file holds now; nothing when there is none.
std::optional<std::string> holder_in(const std::string& lock_path) {
    const int descriptor = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        fail("cannot read " + lock_path, errno);
    }
    char buffer[512];
    std::string text;
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || text.size() > sizeof buffer) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return text;
}

// Makes the lock file; false when one stands already.
bool make_lock_file(const std::string& lock_path) {
    const int descriptor =
        ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        if (errno == EEXIST) {
            return false;
        }
        fail("cannot make the lock file " + lock_path, errno);
    }
    const std::string holder = ShareLock::holder_of_this_process();
    std::string_view rest = holder;
    int error = 0;
    while (!rest.empty() && error == 0) {
        const ssize_t written = ::write(descriptor, rest.data(), rest.size());
        if (written < 0) {
            error = errno == EINTR ? 0 : errno;
            continue;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(lock_path.c_str());
        fail("cannot write the lock file " + lock_path, error);
    }
    return true;
}

}  // namespace

std::string ShareLock::holder_of_this_process() {
    return "host=" + host_name() + " boot=" + boot_id() + " pid=" + std::to_string(::getpid()) +
           "\n";
}

std::unique_ptr<ShareLock> ShareLock::take(const std::string& path,
                                           std::chrono::milliseconds wait) {
    const std::string lock_path = path + ".LCK";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // When the lock file was first seen without its holder's name; the latest time while not.
    constexpr auto named = std::chrono::steady_clock::time_point::max();
    auto unnamed_since = named;
    for (;;) {
        if (make_lock_file(lock_path)) {
            return std::unique_ptr<ShareLock>(new ShareLock(lock_path));
        }
        const std::optional<std::string> holder = holder_in(lock_path);
        if (!holder) {
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        bool left_over = false;
        if (holder->empty()) {
            unnamed_since = std::min(unnamed_since, now);
            left_over = now - unnamed_since >= unnamed_holder_grace;
        } else {
            unnamed_since = named;
            left_over = holder_is_gone(*holder);
        }
        // Read again just before it goes, so that a holder which took the file over in between
        // keeps it.
        if (left_over && holder_in(lock_path) == holder) {
            if (::unlink(lock_path.c_str()) != 0 && errno != ENOENT) {
                fail("cannot remove the lock file " + lock_path + " left by a stage gone", errno);
            }
            continue;
        }
        if (now >= deadline) {
            std::string named = *holder;
            while (!named.empty() && named.back() == '\n') {
                named.pop_back();
            }
            throw SystemFailure("the lock file " + lock_path + " stood for " +
                                std::to_string(wait.count() / 1000) + " s, held by " +
                                (named.empty() ? "no one named" : named) +
                                "; remove it if no stage runs there");
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

ShareLock::~ShareLock() {
    ::unlink(lock_path_.c_str());
}

}  // namespace quillbox::stages
