#include "stages/posix/share_lock.hpp"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "os/posix/descriptor.hpp"
#include "os/posix/error_text.hpp"
#include "os/posix/whole_write.hpp"
#include "stages/system.hpp"

namespace quillbox::stages {

namespace {

constexpr std::chrono::milliseconds poll(25);

[[noreturn]] void fail(const std::string& what, int error) {
    throw SystemFailure(what + ": " + os::error_text(error));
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

std::string holder_file(const std::string& lock_path) {
    return lock_path + "/HOLDER";
}

// A look at the lock directory: whether it stands, what cannot be told counting as standing, and
// how long ago it was made, by the time the share keeps for it, when that can be told.
struct LockLook {
    bool stands;
    std::optional<std::chrono::system_clock::duration> age;
};

LockLook look_at_lock(const std::string& lock_path) {
    struct stat status {};
    if (::lstat(lock_path.c_str(), &status) != 0) {
        return {errno != ENOENT, std::nullopt};
    }
    const auto made = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return {true, std::chrono::system_clock::now() - made};
}

// The lock as another stage finds it standing: the text of its holder, none when it names no
// holder that can be read now (its holder is naming itself, or a share answers for a moment
// EBUSY or ENOTDIR while another machine removes it), and the look at the lock when one was
// taken to tell so.
struct StandingLock {
    std::string holder;
    std::optional<LockLook> look;
};

// The lock as it stands now; nothing when none stands.
std::optional<StandingLock> standing_lock(const std::string& lock_path) {
    const int descriptor =
        ::open(holder_file(lock_path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EBUSY || errno == EPERM) {
            const LockLook look = look_at_lock(lock_path);
            return look.stands ? std::optional<StandingLock>(StandingLock{"", look}) : std::nullopt;
        }
        fail("cannot read " + holder_file(lock_path), errno);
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
        // A holder names itself in one line written at once: its end is the end of the file,
        // and another read would only be told so.
        if (text.ends_with('\n')) {
            break;
        }
    }
    ::close(descriptor);
    return StandingLock{std::move(text), std::nullopt};
}

// Runs the removal again while SMB refuses it (EBUSY) because another stage has the holder
// file open for the moment it reads it, for up to 2 s; the error that stayed, or 0.
template <typename Removal>
int remove_while_busy(Removal removal) {
    constexpr std::chrono::milliseconds pause(10);
    for (int tries = 0;; ++tries) {
        if (removal() == 0 || errno == ENOENT) {
            return 0;
        }
        if (errno != EBUSY || tries == 200) {
            return errno;
        }
        std::this_thread::sleep_for(pause);
    }
}

// Frees the lock's name at once by renaming it aside, then removes it. Removed where it stands,
// a directory another machine is looking at stays "delete pending" on SMB, and smbnetfs drops
// its connection on the next look at the name.
int remove_lock(const std::string& lock_path) {
    // A name no other stage takes, and none this one took before: one it left when it was
    // killed would stand in the way.
    const std::string aside =
        lock_path + "." + std::to_string(::getpid()) + "-" +
        std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + ".GONE";
    int error = remove_while_busy([&] { return ::rename(lock_path.c_str(), aside.c_str()); });
    if (error != 0) {
        return error;
    }
    error = remove_while_busy([&] { return ::unlink(holder_file(aside).c_str()); });
    return error != 0 ? error : remove_while_busy([&] { return ::rmdir(aside.c_str()); });
}

// Makes the lock: 0, or the error that says one may stand already. A directory, since its
// making is the one step every share refuses when it stands: smbnetfs makes a file that
// another machine made a moment before it. Besides EEXIST, sshfs answers EPERM where one
// stands (the server's reply says only that the step failed), and smbnetfs ENOENT or EBUSY
// while another machine makes or removes one.
int make_lock(const std::string& lock_path) {
    if (::mkdir(lock_path.c_str(), 0755) != 0) {
        if (errno == EEXIST || errno == EPERM || errno == ENOENT || errno == EBUSY) {
            return errno;
        }
        fail("cannot make the lock " + lock_path, errno);
    }
    os::Descriptor holder(::open(holder_file(lock_path).c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    int error = holder.get() < 0 ? errno : 0;
    if (error == 0) {
        error = os::write_all(holder.get(), ShareLock::holder_of_this_process());
    }
    if (holder.close() != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        remove_lock(lock_path);
        fail("cannot name the holder in " + holder_file(lock_path), error);
    }
    return 0;
}

}  // namespace

std::string ShareLock::holder_of_this_process() {
    return "host=" + host_name() + " boot=" + boot_id() + " pid=" + std::to_string(::getpid()) +
           "\n";
}

std::unique_ptr<ShareLock> ShareLock::take(const std::string& path, std::chrono::milliseconds wait,
                                           std::chrono::seconds longest_hold) {
    const std::string lock_path = path + ".SHARE-LOCK";
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Until then no lock that stands can have outlived the longest hold: the one last looked at
    // was younger, and any made since is younger still. A wait asks the lock's age once, not at
    // every try.
    auto young_until = std::chrono::steady_clock::time_point::min();
    const auto outlived = [&](const LockLook& look) {
        if (!look.age) {
            return false;
        }
        const auto left = longest_hold - *look.age;
        if (left < std::chrono::system_clock::duration::zero()) {
            return true;
        }
        young_until = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(left);
        return false;
    };
    const auto left_behind = [&](const StandingLock& lock) {
        if (!lock.holder.empty() && holder_is_gone(lock.holder)) {
            return true;
        }
        if (!lock.look && std::chrono::steady_clock::now() < young_until) {
            return false;
        }
        return outlived(lock.look ? *lock.look : look_at_lock(lock_path));
    };
    for (;;) {
        const int refused = make_lock(lock_path);
        if (refused == 0) {
            return std::unique_ptr<ShareLock>(new ShareLock(lock_path));
        }
        const std::optional<StandingLock> standing = standing_lock(lock_path);
        const auto now = std::chrono::steady_clock::now();
        if (!standing) {
            // Gone since it was refused, or refused with none standing, as a share may while
            // another machine makes or removes it.
            if (now >= deadline) {
                fail("cannot make the lock " + lock_path, refused);
            }
            if (refused != EEXIST) {
                std::this_thread::sleep_for(poll);
            }
            continue;
        }
        // Read again just before it goes, so that a holder which took the lock over in between
        // keeps it. A lock naming no holder is taken over only once it outlived any hold: its
        // holder may be naming itself just now, or have been killed before it could.
        const std::string& holder = standing->holder;
        if (left_behind(*standing)) {
            const std::optional<StandingLock> again = standing_lock(lock_path);
            if (again && again->holder == holder && left_behind(*again)) {
                const int error = remove_lock(lock_path);
                if (error == 0) {
                    continue;
                }
                fail("cannot remove the lock " + lock_path + " left by a stage gone", error);
            }
        }
        if (now >= deadline) {
            std::string named = holder;
            while (!named.empty() && named.back() == '\n') {
                named.pop_back();
            }
            throw SystemFailure("the lock " + lock_path + " stood for " +
                                std::to_string(wait.count() / 1000) + " s, held by " +
                                (named.empty() ? "no one named" : named) +
                                "; remove it if no stage runs there");
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

ShareLock::~ShareLock() {
    remove_lock(lock_path_);
}

}  // namespace quillbox::stages
