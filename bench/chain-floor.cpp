// The least a whole upload can cost on a Linux board: the work the chain quilbx1.sh -> stages
// program -> QuillBox -> interpreter -> second stage promises, with the same checks, in one
// small program that is also its own interpreter and second stage. It is a yardstick for the
// chain benchmark, not a second implementation: it knows only the benchmark's sample node (a
// zip upload, FILE_ID.DIZ in it, DOOR.SYS and DESC.SDI in the node) and stops with exit code
// 255 at the first thing that does not go as planned.
//
//     chain-floor DOS-PATH HOST-PATH        the first stage, as the board starts quilbx1.sh
//     chain-floor /C "QUILBX2 ..."          the interpreter and second stage, as QuillBox
//                                           starts COMSPEC
//
// With QUILLBOX_DRIVE, WCNODEID, QUILLBOX_FILEAREA, QUILLBOX_FILE_LIST ({AREA} stands for the
// area number), QUILLBOX_LOG and QUILLBOX (the program) as the chain takes them. The first
// stage takes caller line 10 of DOOR.SYS, the FILE_ID.DIZ member at the top of the upload (at
// most 64 KiB, its lines ended by CR LF), puts it and FILEAREA.DAT into the node, runs
// QuillBox with itself as the interpreter and waits, reads the second stage's report and
// appends one log line. The second stage appends QUILLBOX.TMP to the area's file list under
// an exclusive lock, unless the upload is listed there already, and reports.
//
// Started as chain-floor-kept (a link to it), it also keeps, in the fewest calls it can, the
// promises the chain makes beyond the upload's work, so that the two can be told apart: the
// node is held by a lock; before QuillBox starts, what a retry needs (the upload's paths,
// DOOR.SYS and the board's DESC.SDI, taken out of the node by one rename) stands in a set made
// whole by one rename; each work file lands in the node whole, through a name of its own, and
// their identities are recorded first, so that the next upload can tell them from the board's;
// the list line and the log line are on the disk before the upload is reported; the set and
// the record go once the upload is listed.

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

extern char** environ;

namespace {

constexpr std::size_t most_description = 64 * 1024;
constexpr const char* report_name = "QUILLBOX.RPT";
constexpr const char* kept_name = "chain-floor-kept";
constexpr const char* promises_variable = "CHAIN_FLOOR_KEEPS_PROMISES";

[[noreturn]] void stop() {
    ::_exit(255);
}

const char* variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        stop();
    }
    return value;
}

std::string node_directory() {
    return std::string(variable("QUILLBOX_DRIVE")) + "/WC30/WCWORK/NODE" + variable("WCNODEID");
}

// The whole of a small file, in one read past its size; the file is closed.
std::string read_all(int file) {
    if (file < 0) {
        stop();
    }
    std::string bytes(most_description * 4, '\0');
    const ssize_t count = ::read(file, bytes.data(), bytes.size());
    if (count < 0 || static_cast<std::size_t>(count) == bytes.size()) {
        stop();
    }
    ::close(file);
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
}

std::string read_small(int directory, const char* name) {
    return read_all(::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
}

// Writes a new file; with `identity`, its device and inode are taken from the descriptor.
void write_new(int directory, const char* name, std::string_view bytes,
               struct stat* identity = nullptr) {
    const int file =
        ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (file < 0 ||
        ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        (identity != nullptr && ::fstat(file, identity) != 0) || ::close(file) != 0) {
        stop();
    }
}

void append(const char* path, std::string_view bytes, bool durably) {
    const int file = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (file < 0 ||
        ::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        (durably && ::fsync(file) != 0) || ::close(file) != 0) {
        stop();
    }
}

void rename_in(int from, const char* old_name, int to, const char* new_name) {
    if (::renameat(from, old_name, to, new_name) != 0) {
        stop();
    }
}

void remove_in(int directory, const char* name) {
    if (::unlinkat(directory, name, 0) != 0) {
        stop();
    }
}

// The node's lock, its set for a retry and the record of the files put in the node, all in
// QBKEPT beside the node directories.
struct Promises {
    int kept = -1;
    int lock = -1;
    int set = -1;
    std::string set_name;
    std::string record_name;
};

Promises hold_node() {
    Promises held;
    const std::string kept_path = std::string(variable("QUILLBOX_DRIVE")) + "/WC30/WCWORK/QBKEPT";
    held.kept = ::open(kept_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (held.kept < 0 && errno == ENOENT && ::mkdir(kept_path.c_str(), 0700) == 0) {
        held.kept = ::open(kept_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (held.kept < 0) {
        stop();
    }
    const std::string node_id = variable("WCNODEID");
    held.lock = ::openat(held.kept, ("NODE" + node_id + ".LCK").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (held.lock < 0 || ::flock(held.lock, LOCK_EX) != 0) {
        stop();
    }
    held.set_name = "NODE" + node_id + "-" + std::to_string(std::time(nullptr));
    held.record_name = "NODE" + node_id + ".LFT";
    return held;
}

// The set for a retry, made whole under a name of its own and renamed into place: the upload's
// paths, the caller's drop file and the board's DESC.SDI, which leaves the node in the same
// rename that puts it in the set.
std::string keep_set(Promises& held, int node, const char* dos_path, const char* host_path,
                     std::string_view door) {
    const std::string making = held.set_name + ".NEW";
    if (::mkdirat(held.kept, making.c_str(), 0700) != 0) {
        stop();
    }
    held.set = ::openat(held.kept, making.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held.set < 0) {
        stop();
    }
    write_new(held.set, "UPLOAD", std::string(dos_path) + "\n" + host_path + "\n");
    write_new(held.set, "DOOR.SYS", door);
    rename_in(node, "DESC.SDI", held.set, "DESC.SDI");
    rename_in(held.kept, making.c_str(), held.kept, held.set_name.c_str());
    return read_small(held.set, "DESC.SDI");
}

std::string identity_of(const char* name, const struct stat& facts) {
    return std::string(name) + " " + std::to_string(facts.st_dev) + " " +
           std::to_string(facts.st_ino) + "\n";
}

// Each work file is written under a name of its own; their identities are recorded before any
// of them takes its real name, so that a kill at any moment leaves nothing of this upload that
// the next one could take for the board's.
void place_work_files(const Promises& held, int node,
                      const std::pair<const char*, std::string>* files, std::size_t count) {
    std::string record;
    for (std::size_t at = 0; at < count; ++at) {
        struct stat facts {};
        write_new(node, (std::string(".") + files[at].first).c_str(), files[at].second, &facts);
        record += identity_of(files[at].first, facts);
    }
    const std::string making = held.record_name + ".NEW";
    write_new(held.kept, making.c_str(), record);
    rename_in(held.kept, making.c_str(), held.kept, held.record_name.c_str());
    for (std::size_t at = 0; at < count; ++at) {
        rename_in(node, (std::string(".") + files[at].first).c_str(), node, files[at].first);
    }
}

// The upload is listed: its set and the record go, then the lock.
void let_go(const Promises& held) {
    for (const char* name : {"UPLOAD", "DOOR.SYS", "DESC.SDI", report_name}) {
        remove_in(held.set, name);
    }
    ::close(held.set);
    if (::unlinkat(held.kept, held.set_name.c_str(), AT_REMOVEDIR) != 0) {
        stop();
    }
    remove_in(held.kept, held.record_name.c_str());
    ::close(held.lock);
    ::close(held.kept);
}

// DOOR.SYS line 10, lines ended by CR LF.
std::string caller_name(std::string_view door) {
    for (int line = 1; line < 10; ++line) {
        const std::size_t end = door.find("\r\n");
        if (end == std::string_view::npos) {
            stop();
        }
        door.remove_prefix(end + 2);
    }
    return std::string(door.substr(0, door.find("\r\n")));
}

// The FILE_ID.DIZ member at the top of the upload, its lines ended by CR LF.
std::string description_of(const char* upload) {
    archive* reader = ::archive_read_new();
    ::archive_read_support_format_zip(reader);
    if (::archive_read_open_filename(reader, upload, 64 * 1024) != ARCHIVE_OK) {
        stop();
    }
    archive_entry* entry = nullptr;
    std::string member;
    for (;;) {
        if (::archive_read_next_header(reader, &entry) != ARCHIVE_OK) {
            stop();
        }
        if (::strcasecmp(::archive_entry_pathname(entry), "FILE_ID.DIZ") == 0 &&
            ::archive_entry_filetype(entry) == AE_IFREG) {
            break;
        }
    }
    if (::archive_entry_size(entry) > static_cast<la_int64_t>(most_description)) {
        stop();
    }
    member.resize(most_description + 1);
    const la_ssize_t count = ::archive_read_data(reader, member.data(), member.size());
    if (count < 0 || static_cast<std::size_t>(count) > most_description) {
        stop();
    }
    member.resize(static_cast<std::size_t>(count));
    ::archive_read_free(reader);
    std::string lines;
    lines.reserve(member.size() + member.size() / 8);
    for (std::size_t at = 0; at < member.size(); ++at) {
        if (member[at] == '\n' && (at == 0 || member[at - 1] != '\r')) {
            lines += '\r';
        }
        lines += member[at];
    }
    return lines;
}

int first_stage(const char* dos_path, const char* host_path, bool keeps_promises) {
    const std::string node_path = node_directory();
    const int node = ::open(node_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (node < 0) {
        stop();
    }
    Promises held;
    if (keeps_promises) {
        held = hold_node();
    }
    const std::string door = read_small(node, "DOOR.SYS");
    const std::string caller = caller_name(door);
    std::string report_path = node_path + "/" + report_name;
    if (keeps_promises) {
        const std::string description = keep_set(held, node, dos_path, host_path, door);
        const std::pair<const char*, std::string> files[] = {
            {"FILEAREA.DAT", read_all(::open(variable("QUILLBOX_FILEAREA"), O_RDONLY | O_CLOEXEC))},
            {"DESC.SDI", description},
            {"FILE_ID.DIZ", description_of(host_path)}};
        place_work_files(held, node, files, std::size(files));
        report_path = std::string(variable("QUILLBOX_DRIVE")) + "/WC30/WCWORK/QBKEPT/" +
                      held.set_name + "/" + report_name;
        ::setenv(promises_variable, "1", 1);
    } else {
        write_new(node, "FILE_ID.DIZ", description_of(host_path));
        write_new(node, "FILEAREA.DAT",
                  read_all(::open(variable("QUILLBOX_FILEAREA"), O_RDONLY | O_CLOEXEC)));
    }

    // This program is the interpreter; the report comes back in the node directory.
    char self[4096];
    const ssize_t self_length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (self_length <= 0) {
        stop();
    }
    self[self_length] = '\0';
    ::setenv("COMSPEC", self, 1);
    ::setenv("QUILLBOX_SECOND_STAGE_STATUS", report_path.c_str(), 1);
    std::string quillbox = variable("QUILLBOX");
    std::string upload = dos_path;
    char* arguments[] = {quillbox.data(), upload.data(), nullptr};
    const pid_t child = ::vfork();
    if (child == 0) {
        ::execve(arguments[0], arguments, environ);
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        stop();
    }
    const std::string report = read_small(keeps_promises ? held.set : node, report_name);
    if (!keeps_promises) {
        remove_in(node, report_name);
    }
    ::close(node);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    const std::string line =
        std::string(stamp) + " node=" + variable("WCNODEID") + " upload=" + dos_path +
        " host=" + host_path + " caller=\"" + caller + "\" file_id=taken area=" +
        report.substr(report.find(' ') + 1, report.find('\n') - report.find(' ') - 1) +
        " exit=" + std::to_string(WEXITSTATUS(status)) +
        " kept=- listed: the second stage took the upload\n";
    append(variable("QUILLBOX_LOG"), line, keeps_promises);
    if (keeps_promises) {
        let_go(held);
    }
    const std::string told = "quilbx1: " + line;
    if (::write(STDERR_FILENO, told.data(), told.size()) < 0) {
        stop();
    }
    return 0;
}

int second_stage(std::string_view command) {
    const std::size_t name_end = command.find(' ');
    if (::strncasecmp(command.data(), "QUILBX2", name_end) != 0 || name_end != 7) {
        stop();
    }
    command.remove_prefix(name_end + 1);
    const std::string area(command.substr(0, command.find(' ')));

    const std::string node_path = node_directory();
    const int node = ::open(node_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (node < 0) {
        stop();
    }
    const std::string entry = read_small(node, "QUILLBOX.TMP");
    ::close(node);

    std::string list = variable("QUILLBOX_FILE_LIST");
    if (const std::size_t at = list.find("{AREA}"); at != std::string::npos) {
        list.replace(at, 6, area);
    }
    const int file = ::open(list.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    struct stat status {};
    if (file < 0 || ::flock(file, LOCK_EX) != 0 || ::fstat(file, &status) != 0) {
        stop();
    }
    // Listed already when a line of the list starts with the entry's name column.
    const std::string_view name(entry.data(), entry.find("  ") + 2);
    std::string held(static_cast<std::size_t>(status.st_size), '\0');
    if (!held.empty() && ::pread(file, held.data(), held.size(), 0) != status.st_size) {
        stop();
    }
    bool listed = held.compare(0, name.size(), name) == 0 ||
                  held.find("\n" + std::string(name)) != std::string::npos;
    if (!listed &&
        ::write(file, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
        stop();
    }
    const bool keeps_promises = std::getenv(promises_variable) != nullptr;
    if ((keeps_promises && ::fsync(file) != 0) || ::close(file) != 0) {
        stop();
    }
    append(variable("QUILLBOX_SECOND_STAGE_STATUS"),
           (listed ? "listed-already " : "0 ") + area + "\n", false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "/C") == 0) {
        return second_stage(argv[2]);
    }
    if (argc == 3) {
        const std::string_view started = argv[0];
        const std::size_t slash = started.rfind('/');
        return first_stage(
            argv[1], argv[2],
            started.substr(slash == std::string_view::npos ? 0 : slash + 1) == kept_name);
    }
    stop();
}
