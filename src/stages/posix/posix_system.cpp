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
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board/caller_name.hpp"
#include "board/default_drive.hpp"
#include "board/letter_case.hpp"
#include "os/posix/descriptor.hpp"
#include "os/posix/error_text.hpp"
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

// Opens a regular file, never through a symbolic link at its end.
// Keeps what an open gave only when it is a regular file, reached through no symbolic link at
// the end of its path.
Descriptor regular_file(int descriptor, const std::string& path) {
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
    return file;
}

// Opens a regular file, never through a symbolic link at its end.
Descriptor open_regular(const std::string& path, int flags) {
    return regular_file(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666), path);
}

std::string real_path(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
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

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The shells a sysop may name by mistake. Given QuillBox's "/C" they take it for the name of
// a script, so no second stage would ever run.
constexpr std::array<std::string_view, 15> known_shells = {
    "sh",    "bash", "rbash", "dash", "zsh",  "ksh",  "ksh93",  "mksh",
    "pdksh", "posh", "yash",  "csh",  "tcsh", "fish", "busybox"};

bool is_shell(const std::string& resolved) {
    if (std::find(known_shells.begin(), known_shells.end(), base_name(resolved)) !=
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
        const std::string listed = real_path(line.substr(start, end - start + 1));
        if (!listed.empty() && listed == resolved) {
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

    std::string read_all() override {
        if (hold_share_lock()) {
            // What this machine cached may be older than another machine's last append.
            size_on_server(descriptor_.get(), path_);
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
    void append(std::string_view bytes) override {
        off_t start = -1;
        if (hold_share_lock()) {
            start = size_on_server(descriptor_.get(), path_);
            if (::lseek(descriptor_.get(), start, SEEK_SET) < 0) {
                fail_errno("cannot append to " + path_);
            }
        }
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
            if (start < 0) {
                start = ::lseek(descriptor_.get(), 0, SEEK_CUR) - written;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        // The second stage reports an entry listed, and the first stage a run, only once its
        // line is on the disk.
        if (error == 0 && ::fsync(descriptor_.get()) != 0) {
            error = errno;
        }
        if (error == 0) {
            return;
        }
        // A torn line would be read as an entry of its own: what was written goes again, unless
        // something was written after it.
        struct stat status {};
        if (start >= 0 && ::fstat(descriptor_.get(), &status) == 0 &&
            status.st_size == ::lseek(descriptor_.get(), 0, SEEK_CUR)) {
            while (::ftruncate(descriptor_.get(), start) < 0 && errno == EINTR) {
            }
        }
        if (error == ENOSPC) {
            throw SystemFailure("cannot append to " + path_ + ": the disk is full (" +
                                os::error_text(error) + ")");
        }
        fail("cannot append to " + path_, error);
    }

  private:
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
    const std::string program = real_path("/proc/self/exe");
    if (program.empty()) {
        fail_errno("cannot find this program's own file /proc/self/exe");
    }
    return directory_of(program);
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

std::optional<std::string> PosixSystem::unfit_interpreter(const std::string& path) {
    struct stat status {};
    if (path.find('/') == std::string::npos || ::stat(path.c_str(), &status) != 0 ||
        !S_ISREG(status.st_mode) || ::access(path.c_str(), X_OK) != 0) {
        return "COMSPEC=" + path + " is not the path of an executable file";
    }
    const std::string resolved = real_path(path);
    if (!resolved.empty() && is_shell(resolved)) {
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

std::string PosixSystem::read(const std::string& path, std::size_t limit) {
    // O_NONBLOCK so that a FIFO in a file's place is refused at once instead of waiting for a
    // writer; it means nothing to a regular file.
    const Descriptor file = open_regular(path, O_RDONLY | O_NONBLOCK);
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
    }
    return bytes;
}

void PosixSystem::write(const std::string& path, std::string_view bytes) {
    std::string temporary = join(directory_of(path), ".quillbox-stages.XXXXXX");
    const int created = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (created < 0) {
        fail_errno("cannot write " + path);
    }
    Descriptor file(created);
    int error = os::write_all(file.get(), bytes);
    // mkstemp makes the file private; it gets the mode any new file of this user would have.
    if (error == 0 && ::fchmod(file.get(), 0666 & ~current_umask()) != 0) {
        error = errno;
    }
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
    // flock has no time limit of its own, so the lock is tried again until the wait runs out.
    constexpr std::chrono::milliseconds poll(25);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            fail_errno("cannot lock " + path);
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return nullptr;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
    return std::make_unique<PosixLockedFile>(path, std::move(file), appends, deadline,
                                             longest_lock_hold(variable("QUILLBOX_TIME_LIMIT")));
}

ArchiveSearch PosixSystem::read_archive(const std::string& path,
                                        bool (*wanted)(std::string_view member_name),
                                        std::size_t limit) {
    return read_archive_file(path, wanted, limit);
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

// Starts the program in a process group of its own that starts with the given signal mask, so
// that the whole group can be stopped at once.
pid_t spawn(const ProgramStart& start, const sigset_t& group_mask) {
    std::vector<std::string> environment = environment_for(start);
    std::vector<char*> environment_pointers = pointers_to(environment);
    std::vector<std::string> arguments{start.program};
    arguments.insert(arguments.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argument_pointers = pointers_to(arguments);

    // This program ignores SIGPIPE, and an ignored signal stays ignored across exec: the
    // programs it starts get the default back, as if started from the board.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    const os::Spawned started =
        os::spawn(start.program.c_str(), argument_pointers.data(), environment_pointers.data(),
                  {.default_signals = &defaults, .group_mask = &group_mask});
    if (started.error != 0) {
        std::string what = "cannot start " + start.program;
        if (!started.failed_setting.empty()) {
            what += ": ";
            what += started.failed_setting;
        }
        fail(what, started.error);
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

    const pid_t child = spawn(start, before);
    const TerminalHandover terminal(child);
    int status = 0;
    if (wait_until(child, start.program, std::chrono::steady_clock::now() + time_limit, status)) {
        return exit_code_of(status);
    }
    ::kill(-child, SIGKILL);
    // A process stuck in a file system is not gone even after SIGKILL; it is not waited for.
    wait_until(child, start.program, std::chrono::steady_clock::now() + stop_grace, status);
    return std::nullopt;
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
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return std::make_unique<PosixSystem>(std::move(arguments));
}

}  // namespace quillbox::stages
