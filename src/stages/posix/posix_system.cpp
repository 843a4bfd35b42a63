#include "stages/posix/posix_system.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/caller_name.hpp"
#include "board/default_drive.hpp"
#include "board/entry_tree.hpp"
#include "board/letter_case.hpp"
#include "os/posix/descriptor.hpp"
#include "os/posix/error_text.hpp"
#include "os/posix/programs.hpp"
#include "os/posix/spawn.hpp"
#include "os/posix/whole_write.hpp"
#include "stages/archive_reader.hpp"
#include "stages/posix/share_lock.hpp"
#include "stages/time_limit.hpp"

namespace quillbox::stages {

namespace {

using os::Descriptor;

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

[[noreturn]] void fail(const std::string& what, int error) {
    throw SystemFailure(what + ": " + os::error_text(error));
}

[[noreturn]] void fail_errno(const std::string& what) {
    fail(what, errno);
}

// A start that failed, naming the setting that could not be made, if it was one.
[[noreturn]] void fail_to_start(const std::string& program, const os::Spawned& started) {
    std::string what = "cannot start " + program;
    if (!started.failed_setting.empty()) {
        what += ": ";
        what += started.failed_setting;
    }
    fail(what, started.error);
}

// Opens a regular file, never through a symbolic link at its end.
// Keeps what an open gave only when it is a regular file, reached through no symbolic link at
// the end of its path; with size, tells the size it had then.
Descriptor regular_file(int descriptor, const std::string& path, std::uint64_t* size = nullptr) {
    Descriptor file(descriptor);
    if (file.get() < 0) {
        if (errno == ELOOP) {
            throw SystemFailure(path + " is not a regular file");
        }
        fail_errno("cannot open " + path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail_errno("cannot examine " + path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw SystemFailure(path + " is not a regular file");
    }
    if (size != nullptr) {
        *size = static_cast<std::uint64_t>(status.st_size);
    }
    return file;
}

// Opens a regular file, never through a symbolic link at its end.
Descriptor open_regular(const std::string& path, int flags, std::uint64_t* size = nullptr) {
    return regular_file(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666), path, size);
}

std::string_view base_name(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A file of a name of its own beside PATH, as mkstemp makes one, but with the mode any new file
// of this user gets (the umask taken off by open itself), so that no chmod must follow. The
// name is that of the new file; -1 with errno as open left it when none could be made.
int open_temporary_beside(const std::string& path, std::string& name) {
    constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int tries = 100;
    for (int attempt = 0; attempt < tries; ++attempt) {
        std::array<unsigned char, 6> random{};
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
            return -1;
        }
        std::string suffix;
        for (const unsigned char byte : random) {
            suffix += letters[byte % letters.size()];
        }
        const std::string directory = directory_of(path);
        name = (directory == "/" ? "" : directory) + "/.quillbox-stages." + suffix;
        const int file =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;
}

// What a link names, read as the kernel gives it; nothing when the path is no link.
std::optional<std::string> link_target(const std::string& path) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(2 * target.size());
    }
}

// The name of the file a path ends in once the links at its end are followed: a shell started
// through a link of an innocent name still goes by its own. Links in the directories on the way
// do not change that name, so only the last one of each path is read.
std::string followed_name(std::string path) {
    // As many links as the kernel follows before it gives up with ELOOP.
    constexpr int most_links = 40;
    for (int followed = 0; followed < most_links; ++followed) {
        const std::optional<std::string> target = link_target(path);
        if (!target) {
            break;
        }
        path = target->starts_with('/') ? *target : directory_of(path) + "/" + *target;
    }
    return std::string(base_name(path));
}

// The shells a sysop may name by mistake. Given QuillBox's "/C" they take it for the name of
// a script, so no second stage would ever run.
constexpr std::array<std::string_view, 15> known_shells = {
    "sh",    "bash", "rbash", "dash", "zsh",  "ksh",  "ksh93",  "mksh",
    "pdksh", "posh", "yash",  "csh",  "tcsh", "fish", "busybox"};

// The interpreter is the file of that status, reached through that path. A shell listed in
// /etc/shells is the same file when it has the same device and file number, whatever links or
// other names lead to either.
bool is_shell(const std::string& path, const struct stat& interpreter) {
    if (std::find(known_shells.begin(), known_shells.end(), followed_name(path)) !=
        known_shells.end()) {
        return true;
    }
    std::ifstream shells("/etc/shells");
    std::string line;
    while (std::getline(shells, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] != '/') {
            continue;
        }
        const auto end = line.find_last_not_of(" \t\r");
        const std::string listed = line.substr(start, end - start + 1);
        struct stat status {};
        if (::stat(listed.c_str(), &status) == 0 && status.st_dev == interpreter.st_dev &&
            status.st_ino == interpreter.st_ino) {
            return true;
        }
    }
    return false;
}

// The file's size as the server has it now, not as this machine last saw it: another machine
// may have appended since.
off_t size_on_server(int descriptor, const std::string& path) {
    struct statx facts {};
    if (::statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE, &facts) != 0) {
        fail_errno("cannot examine " + path);
    }
    return static_cast<off_t>(facts.stx_size);
}

// True for a FUSE mount (sshfs, smbnetfs): its flock reaches no other machine, and what its
// O_APPEND does is up to the program behind it (smbnetfs writes where this machine last saw the
// end).
bool on_fuse_mount(int descriptor) {
    constexpr decltype(statfs::f_type) fuse_magic = 0x65735546;
    struct statfs facts {};
    return ::fstatfs(descriptor, &facts) == 0 && facts.f_type == fuse_magic;
}

// flock has no time limit of its own, so the lock is tried again until the deadline; false
// when it passed.
bool take_flock(int descriptor, const std::string& path,
                std::chrono::steady_clock::time_point deadline) {
    constexpr std::chrono::milliseconds poll(25);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            fail_errno("cannot lock " + path);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

class PosixLockedFile : public LockedFile {
  public:
    PosixLockedFile(std::string path, Descriptor descriptor, bool appends,
                    std::chrono::steady_clock::time_point deadline,
                    std::chrono::seconds longest_hold)
        : path_(std::move(path)),
          descriptor_(std::move(descriptor)),
          appends_(appends),
          deadline_(deadline),
          longest_hold_(longest_hold) {}

    void let_go() override {
        share_lock_.reset();
        share_judged_ = false;
        // Another machine may append while the lock is let go.
        end_on_server_.reset();
        ::flock(descriptor_.get(), LOCK_UN);
    }

    bool lock_again(std::chrono::milliseconds wait) override {
        deadline_ = std::chrono::steady_clock::now() + wait;
        return take_flock(descriptor_.get(), path_, deadline_);
    }

    std::string read_all() override {
        if (hold_share_lock()) {
            // What this machine cached may be older than another machine's last append. The
            // end stays where the server has it now until this holder appends, so it is not
            // asked again.
            end_on_server_ = size_on_server(descriptor_.get(), path_);
            ::posix_fadvise(descriptor_.get(), 0, 0, POSIX_FADV_DONTNEED);
        }
        std::string bytes;
        char buffer[16384];
        for (;;) {
            const ssize_t got =
                ::pread(descriptor_.get(), buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail_errno("cannot read " + path_);
            }
            if (got == 0) {
                return bytes;
            }
            bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // On a local disk, O_APPEND and flock keep every line whole. On a share whose flock reaches
    // no other machine, the share lock keeps the other machines out, the end is asked of the
    // server, and the line is on the server before the lock goes.
    void append(std::string_view bytes) override { write_at_end(bytes, true); }

    // Lines go in whole under the lock, and a read under it sees them from the page cache
    // whether they reached the disk or not, so only the shares need the wait under the lock.
    void append_and_let_go(std::string_view bytes) override {
        if (hold_share_lock()) {
            write_at_end(bytes, true);
            return;
        }
        write_at_end(bytes, false);
        ::flock(descriptor_.get(), LOCK_UN);
        // Another holder may have appended after these bytes by now, so they stay in the file
        // even when they do not reach the disk: the caller reports them not written.
        if (::fsync(descriptor_.get()) != 0) {
            fail_to_append(errno);
        }
    }

  private:
    void write_at_end(std::string_view bytes, bool synced) {
        off_t start = -1;
        if (hold_share_lock()) {
            // Asking the end also tells this machine where O_APPEND writes; only a file opened
            // without it is written where the descriptor stands.
            start = end_on_server_ ? *end_on_server_ : size_on_server(descriptor_.get(), path_);
            end_on_server_.reset();
            if (!appends_ && ::lseek(descriptor_.get(), start, SEEK_SET) < 0) {
                fail_errno("cannot append to " + path_);
            }
        }
        const std::size_t whole = bytes.size();
        int error = 0;
        while (!bytes.empty()) {
            const ssize_t written = ::write(descriptor_.get(), bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = errno;
                break;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // The second stage reports an entry listed, and the first stage a run, only once its
        // line is on the disk.
        if (error == 0 && synced && ::fsync(descriptor_.get()) != 0) {
            error = errno;
        }
        if (error == 0) {
            return;
        }
        // A torn line would be read as an entry of its own: what was written goes again, unless
        // something was written after it. Under the lock nothing was written between these
        // bytes, so they began where the file's offset stands less what went in of them.
        const off_t end = ::lseek(descriptor_.get(), 0, SEEK_CUR);
        const std::size_t went_in = whole - bytes.size();
        if (start < 0 && end >= 0 && went_in > 0) {
            start = end - static_cast<off_t>(went_in);
        }
        struct stat status {};
        if (start >= 0 && ::fstat(descriptor_.get(), &status) == 0 && status.st_size == end) {
            while (::ftruncate(descriptor_.get(), start) < 0 && errno == EINTR) {
            }
        }
        fail_to_append(error);
    }

    [[noreturn]] void fail_to_append(int error) const {
        if (error == ENOSPC) {
            throw SystemFailure("cannot append to " + path_ + ": the disk is full (" +
                                os::error_text(error) + ")");
        }
        fail("cannot append to " + path_, error);
    }

    // Taken at the first read or append, so that a lock only held, as a node's is, makes no
    // lock file and asks nothing more of the share.
    bool hold_share_lock() {
        if (!share_judged_) {
            if (!appends_ || on_fuse_mount(descriptor_.get())) {
                share_lock_ =
                    ShareLock::take(path_,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::max<std::chrono::steady_clock::duration>(
                                            deadline_ - std::chrono::steady_clock::now(), {})),
                                    longest_hold_);
            }
            share_judged_ = true;
        }
        return share_lock_ != nullptr;
    }

    std::string path_;
    // Declared before the descriptor, so that it goes last: the file is closed before another
    // machine may write to it.
    std::unique_ptr<ShareLock> share_lock_;
    Descriptor descriptor_;
    bool appends_;
    std::chrono::steady_clock::time_point deadline_;
    std::chrono::seconds longest_hold_;
    bool share_judged_ = false;
    // The end of the file on the server, as last asked under the share lock.
    std::optional<off_t> end_on_server_;
};

}  // namespace

PosixSystem::PosixSystem(std::vector<std::string> arguments)
    : System(posix_conventions), arguments_(std::move(arguments)) {}

std::vector<std::string> PosixSystem::arguments() {
    return arguments_;
}

std::optional<std::string> PosixSystem::variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string PosixSystem::program_directory() {
    if (!program_directory_) {
        program_directory_ = os::own_directory();
        if (!program_directory_) {
            fail_errno("cannot find this program's own file /proc/self/exe");
        }
    }
    return *program_directory_;
}

std::vector<std::string> PosixSystem::program_places() {
    std::vector<std::string> places;
    const auto add = [&](const std::string& directory) {
        if (std::find(places.begin(), places.end(), directory) == places.end()) {
            places.push_back(directory);
        }
    };
    std::vector<std::string> tree;
    if (const std::optional<std::string> entry_point = variable(board::entry_point_variable);
        entry_point && !entry_point->empty()) {
        const std::string here = board::directory_of_entry_point(*entry_point);
        tree =
            board::entry_tree_directories(here, os::is_regular_file(board::checkout_marker(here)));
    }
    if (!tree.empty()) {
        add(tree.front());
    }
    add(program_directory());
    for (const std::string& directory : tree) {
        add(directory);
    }
    // Installed, this program finds its tree's lib/quillbox however the entry point was named:
    // through a link, or by a path that does not spell out share/quillbox/linux.
    if (const std::optional<std::string> programs =
            board::installed_program_directory(program_directory())) {
        add(*programs);
    }
    for (const std::string& directory : os::search_path()) {
        add(directory);
    }
    return places;
}

std::string PosixSystem::drive_directory(std::optional<char> letter) {
    std::string name = board::drive_variable;
    std::optional<std::string> value;
    if (letter) {
        const std::string letter_name = name + "_" + board::to_upper_ascii(*letter);
        value = variable(letter_name);
        if (value && !value->empty()) {
            name = letter_name;
        } else {
            value.reset();
        }
    }
    if (!value) {
        value = variable(name);
        if (!value || value->empty()) {
            value.emplace(board::default_drive);
        }
    }
    struct stat status {};
    if (!value->starts_with('/') || ::stat(value->c_str(), &status) != 0 ||
        !S_ISDIR(status.st_mode)) {
        throw SystemFailure(name + "=" + *value + " is not an absolute path of a directory");
    }
    return *value;
}

std::vector<std::pair<std::string, std::string>> PosixSystem::drive_variables(
    const std::string& drive) {
    return {{board::drive_variable, drive}};
}

std::optional<std::string> PosixSystem::unfit_interpreter(const std::string& path,
                                                          InterpreterChoice choice) {
    struct stat status {};
    if (path.find('/') == std::string::npos || ::stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        return "COMSPEC=" + path + " is not the path of an executable file";
    }
    // The project's own interpreter takes /C as QuillBox means it; only one a sysop names can
    // be a shell by mistake.
    if (choice == InterpreterChoice::sysop && is_shell(path, status)) {
        return "COMSPEC=" + path +
               " is a shell, which would take QuillBox's /C for a script and run no second stage";
    }
    return std::nullopt;
}

std::string PosixSystem::join(std::string_view directory, std::string_view name) const {
    std::string joined(directory);
    if (joined.empty() || joined.back() != '/') {
        joined += '/';
    }
    joined += name;
    return joined;
}

std::vector<std::string> PosixSystem::list(const std::string& directory) {
    const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.c_str()));
    if (!listing) {
        fail_errno("cannot list " + directory);
    }
    std::vector<std::string> names;
    for (;;) {
        // Only readdir may leave a report in errno: keeping a name can allocate and set it too.
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    if (errno != 0) {
        fail_errno("cannot list " + directory);
    }
    return names;
}

EntryFacts PosixSystem::facts(const std::string& path) {
    struct stat status {};
    EntryFacts facts;
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return facts;
        }
        fail_errno("cannot examine " + path);
    }
    if (S_ISLNK(status.st_mode)) {
        facts.kind = EntryKind::link;
    } else if (S_ISREG(status.st_mode)) {
        facts.kind = EntryKind::regular;
    } else if (S_ISDIR(status.st_mode)) {
        facts.kind = EntryKind::directory;
    } else {
        facts.kind = EntryKind::other;
    }
    facts.size = static_cast<std::uint64_t>(status.st_size);
    facts.modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    facts.identity = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    facts.writable = (status.st_mode & 0222) != 0;
    return facts;
}

namespace {

// O_NONBLOCK so that a FIFO in a file's place is refused at once instead of waiting for a
// writer; it means nothing to a regular file.
constexpr int read_flags = O_RDONLY | O_NONBLOCK;

std::string read_opened(const Descriptor& file, std::uint64_t size_at_open, const std::string& path,
                        std::size_t limit) {
    const std::size_t wanted = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < wanted) {
        const std::size_t ask = std::min(sizeof buffer, wanted - bytes.size());
        const ssize_t got = ::read(file.get(), buffer, ask);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail_errno("cannot read " + path);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        // A short read that brought the file to the size it had when opened is its end: asking
        // again would only be told so, one round trip more on a share.
        if (static_cast<std::size_t>(got) < ask && bytes.size() >= size_at_open) {
            break;
        }
    }
    return bytes;
}

}  // namespace

std::string PosixSystem::read(const std::string& path, std::size_t limit) {
    std::uint64_t size_at_open = 0;
    const Descriptor file = open_regular(path, read_flags, &size_at_open);
    return read_opened(file, size_at_open, path, limit);
}

// One open tells what stands at the path: nothing, a link (O_NOFOLLOW), or what fstat says.
std::optional<std::string> PosixSystem::read_if_regular(const std::string& path,
                                                        std::size_t limit) {
    const Descriptor file(::open(path.c_str(), read_flags | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO) {
            return std::nullopt;
        }
        fail_errno("cannot open " + path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        fail_errno("cannot examine " + path);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return read_opened(file, static_cast<std::uint64_t>(status.st_size), path, limit);
}

void PosixSystem::write(const std::string& path, std::string_view bytes) {
    std::string temporary;
    const int created = open_temporary_beside(path, temporary);
    if (created < 0) {
        fail_errno("cannot write " + path);
    }
    Descriptor file(created);
    int error = os::write_all(file.get(), bytes);
    if (file.close() != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write " + path, error);
    }
}

void PosixSystem::create(const std::string& path, std::string_view bytes) {
    // The mode is the one any new file of this user gets: open takes the umask off itself.
    Descriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.get() < 0) {
        fail_errno("cannot write " + path);
    }
    int error = os::write_all(file.get(), bytes);
    if (file.close() != 0 && error == 0) {
        error = errno;
    }
    // Nothing half written stays to be taken for whole.
    if (error != 0) {
        ::unlink(path.c_str());
        fail("cannot write " + path, error);
    }
}

bool PosixSystem::remove(const std::string& path) {
    if (::unlink(path.c_str()) == 0) {
        return true;
    }
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
        return false;
    }
    struct stat status {};
    if ((error == EISDIR || error == EPERM) && ::lstat(path.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode)) {
        throw SystemFailure("cannot remove " + path + ": it is a directory");
    }
    fail("cannot remove " + path, error);
}

void PosixSystem::make_private_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) {
        fail_errno("cannot make the directory " + path);
    }
}

void PosixSystem::remove_directory(const std::string& path) {
    if (::rmdir(path.c_str()) != 0) {
        fail_errno("cannot remove the directory " + path);
    }
}

void PosixSystem::rename(const std::string& from, const std::string& to) {
    // rename would put a directory in the place of an empty one of the new name.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        fail("cannot rename " + from + " to " + to, EEXIST);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail_errno("cannot rename " + from + " to " + to);
    }
}

std::unique_ptr<LockedFile> PosixSystem::lock(const std::string& path,
                                              std::chrono::milliseconds wait) {
    // The mode is the one any new file of this user gets: open takes the umask off itself.
    constexpr int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    bool appends = true;
    int descriptor = ::open(path.c_str(), flags | O_APPEND, 0666);
    // A share may refuse O_APPEND. Not on EIO, though: that is what a share that stopped
    // answering gives, and asking again would only double the wait (smbnetfs answers EIO to a
    // write-only O_APPEND open, but takes this read-write one).
    if (descriptor < 0 && (errno == EINVAL || errno == EOPNOTSUPP)) {
        appends = false;
        descriptor = ::open(path.c_str(), flags, 0666);
    }
    Descriptor file = regular_file(descriptor, path);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    if (!take_flock(file.get(), path, deadline)) {
        return nullptr;
    }
    return std::make_unique<PosixLockedFile>(path, std::move(file), appends, deadline,
                                             longest_lock_hold(variable("QUILLBOX_TIME_LIMIT")));
}

namespace {

class DescriptorInput : public ArchiveInput {
  public:
    DescriptorInput(int descriptor, const std::string& path)
        : descriptor_(descriptor), path_(path) {}

    std::int64_t read(void* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(descriptor_, buffer, size);
            if (got >= 0) {
                return got;
            }
            if (errno != EINTR) {
                error_ = errno;
                return got;
            }
        }
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const off_t position = ::lseek(descriptor_, static_cast<off_t>(offset), whence);
        if (position < 0) {
            error_ = errno;
        }
        return position;
    }
    std::string failure() const override {
        return "cannot read " + path_ + ": " + os::error_text(error_);
    }

  private:
    int descriptor_;
    const std::string& path_;
    int error_ = 0;
};

// Removes what the open directory holds, never following a link: each entry is unlinked by
// name, and only one that is a directory itself is opened, without following a link, and
// emptied in turn.
void empty_directory(int directory, const std::string& path) {
    // An extractor may have taken its own rights away from a directory it made.
    ::fchmod(directory, 0700);
    const int listed = ::dup(directory);
    if (listed < 0) {
        fail_errno("cannot list " + path);
    }
    const std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(listed));
    if (!listing) {
        ::close(listed);
        fail_errno("cannot list " + path);
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                fail_errno("cannot list " + path);
            }
            return;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string inner = path + "/" + name;
        if (::unlinkat(directory, name.c_str(), 0) == 0) {
            continue;
        }
        if (errno != EISDIR && errno != EPERM) {
            fail_errno("cannot remove " + inner);
        }
        const Descriptor below(
            ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (below.get() < 0) {
            fail_errno("cannot open " + inner);
        }
        empty_directory(below.get(), inner);
        if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0) {
            fail_errno("cannot remove " + inner);
        }
    }
}

}  // namespace

ArchiveSearch PosixSystem::read_archive(const std::string& path,
                                        bool (*wanted)(std::string_view member_name),
                                        std::size_t limit, const ArchiveBounds& bounds) {
    // O_NONBLOCK so that a FIFO in the upload's place is turned away at once; a link, a
    // directory or a device is no archive, whatever it leads to.
    // Any other failure to open it is the system's, which a retry may not meet.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 && errno != ELOOP) {
        fail_errno("cannot open " + path);
    }
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        ArchiveSearch search;
        search.state = ArchiveState::not_an_archive;
        return search;
    }
    DescriptorInput input(file.get(), path);
    return read_archive_input(input, wanted, limit, bounds);
}

std::string PosixSystem::make_scratch_directory() {
    const std::optional<std::string> temporary = variable("TMPDIR");
    std::string pattern =
        join(temporary && temporary->starts_with('/') ? *temporary : "/tmp", "quillbox.XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail_errno("cannot make a scratch directory like " + pattern);
    }
    return pattern;
}

void PosixSystem::remove_tree(const std::string& directory) {
    const Descriptor top(
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (top.get() < 0) {
        fail_errno("cannot open " + directory);
    }
    empty_directory(top.get(), directory);
    remove_directory(directory);
}

namespace {

// The environment of a program started: this program's, with the start's variables set.
std::vector<std::string> environment_for(const ProgramStart& start) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(start.variables.begin(), start.variables.end(),
                        [&](const auto& variable) { return variable.first == name; });
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [name, value] : start.variables) {
        environment.push_back(name + "=" + value);
    }
    return environment;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The pipes a program's standard output and error go through on their way to this program's
// own, when its console is to be copied: the read ends stay here, never blocking, and the
// write ends go to the child alone.
class ConsolePipes {
  public:
    ConsolePipes(const std::string& program, std::string& copy) : copy_(copy) {
        for (Stream& stream : streams_) {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                fail_errno("cannot make a pipe for the output of " + program);
            }
            stream.read_end = Descriptor(ends[0]);
            stream.write_end = Descriptor(ends[1]);
            if (::fcntl(stream.read_end.get(), F_SETFL, O_NONBLOCK) != 0) {
                fail_errno("cannot set up the pipe for the output of " + program);
            }
        }
        streams_[0].console = STDOUT_FILENO;
        streams_[1].console = STDERR_FILENO;
    }

    int output() const { return streams_[0].write_end.get(); }
    int error_output() const { return streams_[1].write_end.get(); }
    // Once the child holds the write ends, an end of file comes when the last writer is gone.
    void started() {
        for (Stream& stream : streams_) {
            stream.write_end.close();
        }
    }
    bool open() const { return streams_[0].read_end.get() >= 0 || streams_[1].read_end.get() >= 0; }

    // Waits up to the time given for output, and passes on what came.
    void pass_on(std::chrono::milliseconds wait) {
        std::array<pollfd, 2> ready{};
        for (std::size_t index = 0; index < streams_.size(); ++index) {
            ready[index] = pollfd{streams_[index].read_end.get(), POLLIN, 0};
        }
        if (::poll(ready.data(), ready.size(), static_cast<int>(wait.count())) <= 0) {
            return;
        }
        for (std::size_t index = 0; index < streams_.size(); ++index) {
            if (ready[index].revents != 0) {
                pass_on(streams_[index], pipe_capacity);
            }
        }
    }
    // What the pipes hold now, without waiting: all that an ended child wrote, since a pipe
    // holds no more than its capacity. A program it left running that goes on writing gets no
    // further than that.
    void pass_on_what_is_there() {
        for (Stream& stream : streams_) {
            pass_on(stream, pipe_capacity);
        }
    }

  private:
    struct Stream {
        Descriptor read_end;
        Descriptor write_end;
        int console = -1;
    };
    // What a Linux pipe holds unless a program sets it larger.
    static constexpr std::size_t pipe_capacity = 65536;

    void pass_on(Stream& stream, std::size_t at_most) {
        std::array<char, 4096> bytes;
        while (stream.read_end.get() >= 0 && at_most > 0) {
            const ssize_t got = ::read(stream.read_end.get(), bytes.data(), bytes.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            if (got <= 0) {
                stream.read_end.close();
                return;
            }
            const std::string_view said(bytes.data(), static_cast<std::size_t>(got));
            // The console is only told; a closed one must not end the run.
            os::write_all(stream.console, said);
            keep_console_copy(copy_, said);
            at_most -= std::min(at_most, said.size());
        }
    }

    std::string& copy_;
    std::array<Stream, 2> streams_;
};

// Starts the program in a process group of its own that starts with the given signal mask, so
// that the whole group can be stopped at once.
pid_t spawn(const ProgramStart& start, const sigset_t& group_mask, const ConsolePipes* pipes) {
    std::vector<std::string> environment = environment_for(start);
    std::vector<char*> environment_pointers = pointers_to(environment);
    std::vector<std::string> arguments{start.program};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argument_pointers = pointers_to(arguments);

    // An ignored signal stays ignored across exec: SIGPIPE, which this program ignores for
    // itself, goes back to its default unless the board started it ignored, so the programs
    // it starts see it as if started from the board.
    const os::Spawned started =
        os::spawn(start.program.c_str(), argument_pointers.data(), environment_pointers.data(),
                  {.default_signals = &os::signals_set_aside(),
                   .group_mask = &group_mask,
                   .output = pipes ? pipes->output() : -1,
                   .error_output = pipes ? pipes->error_output() : -1});
    if (started.error != 0) {
        fail_to_start(start.program, started);
    }
    return started.child;
}

int exit_code_of(int status) {
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Waits for the child until the deadline, with SIGCHLD blocked so that its arrival can be
// waited for with a time limit; true once the child has ended.
bool wait_until(pid_t child, const std::string& program,
                std::chrono::steady_clock::time_point deadline, int& status) {
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            return true;
        }
        if (ended < 0) {
            // A signal in the middle of the call says nothing of the child: ask again at once
            // rather than wait for a SIGCHLD that may have come already.
            if (errno == EINTR) {
                continue;
            }
            fail_errno("cannot wait for " + program);
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            return false;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec wait{
            static_cast<std::time_t>(seconds.count()),
            static_cast<long>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        ::sigtimedwait(&child_ended, nullptr, &wait);
    }
}

// Whether the child has ended, without waiting.
bool has_ended(pid_t child, const std::string& program, int& status) {
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            return true;
        }
        if (ended == 0) {
            return false;
        }
        if (errno != EINTR) {
            fail_errno("cannot wait for " + program);
        }
    }
}

// Passes the child's output on while waiting for it until the deadline; true once it has
// ended. While the pipes are open the child's end is looked for between short waits for
// output, since a process it left running may hold them open long after it.
bool pass_on_until(ConsolePipes& pipes, pid_t child, const std::string& program,
                   std::chrono::steady_clock::time_point deadline, int& status) {
    constexpr std::chrono::milliseconds look_again{50};
    while (pipes.open()) {
        if (has_ended(child, program, status)) {
            pipes.pass_on_what_is_there();
            return true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) {
            return false;
        }
        pipes.pass_on(std::min(left, look_again));
    }
    return wait_until(child, program, deadline, status);
}

// The terminal, when this program has it in the foreground, goes to the child's group for
// the run, as a shell hands it to a job, so that QuillBox can still wait for a key there.
class TerminalHandover {
  public:
    explicit TerminalHandover(pid_t group) {
        if (::isatty(STDIN_FILENO) == 1 && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {
            handed_ = ::tcsetpgrp(STDIN_FILENO, group) == 0;
        }
    }
    ~TerminalHandover() {
        if (!handed_) {
            return;
        }
        // Taking it back from the background would stop this program with SIGTTOU.
        sigset_t stop_signals;
        sigset_t before;
        sigemptyset(&stop_signals);
        sigaddset(&stop_signals, SIGTTOU);
        ::sigprocmask(SIG_BLOCK, &stop_signals, &before);
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    TerminalHandover(const TerminalHandover&) = delete;
    TerminalHandover& operator=(const TerminalHandover&) = delete;

  private:
    bool handed_ = false;
};

// How long a stopped program group gets to be gone before it is left to the system.
constexpr std::chrono::seconds stop_grace{1};

}  // namespace

std::optional<int> PosixSystem::run_within(const ProgramStart& start,
                                           std::chrono::seconds time_limit) {
    // A board that started this program with SIGCHLD ignored would have its children reaped
    // unseen.
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t child_ended;
    sigset_t before;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ended, &before);
    struct MaskRestored {
        const sigset_t* mask;
        ~MaskRestored() { ::sigprocmask(SIG_SETMASK, mask, nullptr); }
    } restored{&before};

    std::optional<ConsolePipes> pipes;
    if (start.console_copy != nullptr) {
        pipes.emplace(start.program, *start.console_copy);
    }
    const pid_t child = spawn(start, before, pipes ? &*pipes : nullptr);
    if (pipes) {
        pipes->started();
    }
    const TerminalHandover terminal(child);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    if (pipes ? pass_on_until(*pipes, child, start.program, deadline, status)
              : wait_until(child, start.program, deadline, status)) {
        return exit_code_of(status);
    }
    ::kill(-child, SIGKILL);
    if (pipes) {
        pipes->pass_on_what_is_there();
    }
    // A process stuck in a file system is not gone even after SIGKILL; it is not waited for.
    wait_until(child, start.program, std::chrono::steady_clock::now() + stop_grace, status);
    return std::nullopt;
}

namespace {

// A program named without a directory, found on PATH as a shell would find it.
std::string program_on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string_view directories = path == nullptr ? "/usr/bin:/bin" : path;
    for (;;) {
        const auto colon = directories.find(':');
        std::string directory(directories.substr(0, colon));
        const std::string candidate = (directory.empty() ? "." : directory) + "/" + program;
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return program;
        }
        directories.remove_prefix(colon + 1);
    }
}

// How often a program whose output is caught is asked whether it ended.
constexpr std::chrono::milliseconds caught_poll{20};

}  // namespace

CaughtRun PosixSystem::run_caught(const ProgramStart& start, const std::string& directory,
                                  std::chrono::steady_clock::time_point deadline,
                                  std::size_t output_limit) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        fail_errno("cannot start " + start.program);
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    std::vector<std::string> environment = environment_for(start);
    std::vector<char*> environment_pointers = pointers_to(environment);
    const std::string program = program_on_path(start.program);
    std::vector<std::string> arguments{start.program};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argument_pointers = pointers_to(arguments);
    sigset_t mask;
    ::sigprocmask(SIG_BLOCK, nullptr, &mask);
    // Nothing on its standard input, both outputs into the pipe, in the directory it may fill.
    const os::Spawned started =
        os::spawn(program.c_str(), argument_pointers.data(), environment_pointers.data(),
                  {.default_signals = &os::signals_set_aside(),
                   .group_mask = &mask,
                   .no_input = true,
                   .output = writing.get(),
                   .error_output = writing.get(),
                   .directory = directory.c_str()});
    writing.close();
    if (started.error != 0) {
        fail_to_start(start.program, started);
    }
    const pid_t child = started.child;
    CaughtRun run;
    bool open = true;
    // Takes what the pipe holds, waiting for it up to the given time; false once it is closed.
    const auto take_output = [&](std::chrono::steady_clock::duration wait) {
        pollfd ready{reading.get(), POLLIN, 0};
        const int count =
            ::poll(&ready, 1,
                   static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (count <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::read(reading.get(), buffer, sizeof buffer);
        if (got > 0) {
            const auto size = static_cast<std::size_t>(got);
            if (run.output.size() < output_limit) {
                run.output.append(buffer, std::min(size, output_limit - run.output.size()));
            }
            return true;
        }
        if (got == 0 || errno != EINTR) {
            open = false;
        }
        return open;
    };
    int status = 0;
    bool ended = false;
    while (!ended) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            break;
        }
        const auto wait = std::min<std::chrono::steady_clock::duration>(left, caught_poll);
        if (open) {
            take_output(wait);
        } else {
            std::this_thread::sleep_for(wait);
        }
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        ended = waited == child || (waited < 0 && errno != EINTR);
    }
    // Whatever the extractor started goes with it, so that nothing writes into its directory
    // once it is looked at; what it wrote before it ended is still in the pipe.
    ::kill(-child, SIGKILL);
    while (open && take_output({})) {
    }
    if (!ended) {
        // A process stuck in a file system is not gone even after SIGKILL; it is not waited
        // for longer than a moment.
        const auto given_up = std::chrono::steady_clock::now() + stop_grace;
        while (::waitpid(child, &status, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < given_up) {
            std::this_thread::sleep_for(caught_poll);
        }
        return run;
    }
    run.exit_code = exit_code_of(status);
    return run;
}

std::string PosixSystem::local_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (::localtime_r(&now, &local) == nullptr) {
        fail_errno("cannot tell the local time");
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return std::string(text, length);
}

// The console is only told; a closed or full one must not stop a stage halfway.
void PosixSystem::print(std::string_view text) {
    os::write_all(STDOUT_FILENO, text);
}

void PosixSystem::print_error(std::string_view text) {
    os::write_all(STDERR_FILENO, text);
}

std::unique_ptr<System> this_system(int argc, char** argv) {
    // A reader of the output that went away is no reason to stop before the log line is
    // written; the write then fails and is ignored.
    os::ignore_in_this_program(SIGPIPE);
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return std::make_unique<PosixSystem>(std::move(arguments));
}

}  // namespace quillbox::stages
