/* The least a successful QuillBox run can cost: the same opens, reads, writes, child start,
 * wait and deletions, and no other system call. It is a yardstick for the benchmark, not a
 * second implementation: it knows only the layout the benchmark gives it (lines ending in
 * CR LF, no NUL or end-of-file marks, an upload directory that is in the file), and it stops
 * with exit code 255 at the first thing that does not go as planned.
 *
 *     QUILLBOX_DRIVE=... WCNODEID=1 COMSPEC=... floor 'C:\FILES\UPLOADS\NEWGAME.ZIP'
 *
 * Like the program, it walks from the drive one directory at a time without following links,
 * holds the node work directory open for the run, and opens and deletes relative to it. A
 * small file is taken in one read: a short read from a regular file is its end.
 *
 * Built with -DKEEPS_PROMISES=1 it is the promise-keeping floor: it also makes the checks the
 * program owes its users, each in the least costly way. It probes the standard descriptors at
 * start, refuses any opened file that is not a regular file, looks at each work file's entry
 * before deleting it and at QUILLBOX.TMP's before writing it (read-only rule), lists the node
 * directory for a QUILLBOX.TMP in another letter case, and searches DOOR.SYS for every byte
 * the line rules treat specially, not only for CR. Those bytes, met anywhere else than at a
 * line end, still stop it. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef KEEPS_PROMISES
#define KEEPS_PROMISES 0
#endif

enum {
    record_size = 303,
    path_length_at = 31,
    path_text_at = 32,
    path_text_size = 67,
    caller_line = 10,
    most_lines = 15,
    line_room = 72,
    first_line_room = 60,
    name_column = 13,
};

static char buffer[1 << 16];
static char description_source[1 << 16];
static char hand_off[16 * 128];
static char caller[256];

static void stop(void) {
    _exit(255);
}

static int open_in(int directory, const char* name, int flags) {
    const int handle = openat(directory, name, flags | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (handle < 0) {
        stop();
    }
    return handle;
}

/* A work file, refused unless it is a regular file. */
static int open_file(int directory, const char* name, int flags) {
    const int file = open_in(directory, name, flags | (KEEPS_PROMISES ? O_NONBLOCK : 0));
    struct stat status;
    if (KEEPS_PROMISES && (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        stop();
    }
    return file;
}

/* Whether the entry may be written or deleted: no read-only regular file, never through a
 * link. Sets *exists. */
static void check_writable(int directory, const char* name, int* exists) {
    struct stat status;
    *exists = fstatat(directory, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (*exists && (!S_ISREG(status.st_mode) || (status.st_mode & 0222) == 0)) {
        stop();
    }
}

/* No entry of that name in another letter case. */
static void check_no_other_case(int directory, const char* name) {
    DIR* const listing = fdopendir(open_in(directory, ".", O_RDONLY | O_DIRECTORY));
    if (!listing) {
        stop();
    }
    for (const struct dirent* entry = readdir(listing); entry; entry = readdir(listing)) {
        if (strcasecmp(entry->d_name, name) == 0) {
            stop();
        }
    }
    closedir(listing);
}

static int is_special(char byte) {
    return byte == '\r' || byte == '\n' || byte == '\0' || byte == '\x1a';
}

typedef unsigned char block __attribute__((vector_size(16)));

/* The first byte of the line rules in [at, end), or NULL; 64 bytes are tested at once for
 * any byte up to 0x1A, and only the spans that hold one are looked at byte by byte. */
static const char* first_special(const char* at, const char* end) {
    for (; end - at >= 64; at += 64) {
        block first, second, third, fourth;
        memcpy(&first, at, sizeof first);
        memcpy(&second, at + 16, sizeof second);
        memcpy(&third, at + 32, sizeof third);
        memcpy(&fourth, at + 48, sizeof fourth);
        const __typeof__(first <= 0x1a) low =
            (first <= 0x1a) | (second <= 0x1a) | (third <= 0x1a) | (fourth <= 0x1a);
        uint64_t halves[2];
        memcpy(halves, &low, sizeof halves);
        if ((halves[0] | halves[1]) == 0) {
            continue;
        }
        for (int i = 0; i < 64; ++i) {
            if (is_special(at[i])) {
                return at + i;
            }
        }
    }
    for (; at < end; ++at) {
        if (is_special(*at)) {
            return at;
        }
    }
    return NULL;
}

/* The CR that ends the line starting at at, or NULL when the line goes on past end. */
static const char* line_break(const char* at, const char* end) {
    if (!KEEPS_PROMISES) {
        return memchr(at, '\r', (size_t)(end - at));
    }
    const char* const found = first_special(at, end);
    if (found && *found != '\r') {
        stop();
    }
    return found;
}

static int enter(int directory, const char* name) {
    const int entered = open_in(directory, name, O_RDONLY | O_DIRECTORY);
    close(directory);
    return entered;
}

static int open_node(const char* drive, const char* node_id) {
    static char node_name[64] = "NODE";
    if (strlen(node_id) + 5 > sizeof node_name) {
        stop();
    }
    strcat(node_name, node_id);
    int directory = open(drive, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) {
        stop();
    }
    directory = enter(directory, "WC30");
    directory = enter(directory, "WCWORK");
    return enter(directory, node_name);
}

/* The ordinal of the first record whose path equals the upload directory. */
static int find_area(int node, const char* upload_directory, size_t length) {
    const int file = open_file(node, "FILEAREA.DAT", O_RDONLY);
    size_t held = 0;
    int area = 0;
    for (;;) {
        const ssize_t count = read(file, buffer + held, sizeof buffer - held);
        if (count <= 0) {
            stop();
        }
        held += (size_t)count;
        size_t at = 0;
        for (; held - at >= record_size; at += record_size) {
            ++area;
            const unsigned char* record = (const unsigned char*)buffer + at;
            if (record[path_length_at] == length &&
                memcmp(record + path_text_at, upload_directory, length) == 0) {
                close(file);
                return area;
            }
        }
        memmove(buffer, buffer + at, held - at);
        held -= at;
    }
}

/* Line 10 of DOOR.SYS; lines before it may be of any length. */
static size_t read_caller(int node) {
    const int file = open_file(node, "DOOR.SYS", O_RDONLY);
    int line = 1;
    size_t length = 0;
    int line_feed_pending = 0;
    for (;;) {
        const ssize_t count = read(file, buffer, sizeof buffer);
        if (count <= 0) {
            stop();
        }
        const char* at = buffer;
        const char* const end = buffer + count;
        if (line_feed_pending && *at == '\n') {
            ++at;
        }
        line_feed_pending = 0;
        while (at < end) {
            const char* const line_end = line_break(at, end);
            const char* const text_end = line_end ? line_end : end;
            if (line == caller_line) {
                size_t take = (size_t)(text_end - at);
                if (take > sizeof caller - length) {
                    take = sizeof caller - length;
                }
                memcpy(caller + length, at, take);
                length += take;
            }
            if (!line_end) {
                break;
            }
            if (line == caller_line) {
                close(file);
                return length;
            }
            ++line;
            at = line_end + 1;
            if (at == end) {
                line_feed_pending = 1;
            } else if (*at == '\n') {
                ++at;
            }
        }
    }
}

/* A whole small file, in one read. */
static size_t read_small(int node, const char* name, char* into, size_t room) {
    const int file = open_file(node, name, O_RDONLY);
    const ssize_t count = read(file, into, room);
    if (count < 0 || (size_t)count == room) {
        stop();
    }
    close(file);
    return (size_t)count;
}

struct text {
    const char* start;
    size_t length;
};

/* The next CR LF line of source, or a line of length 0 with start NULL at the end. */
static struct text next_line(const char** at, const char* end) {
    struct text line = {NULL, 0};
    if (*at >= end) {
        return line;
    }
    const char* line_end = memchr(*at, '\r', (size_t)(end - *at));
    if (!line_end) {
        line_end = end;
    }
    line.start = *at;
    line.length = (size_t)(line_end - *at);
    *at = line_end + (line_end < end) + (line_end + 1 < end && line_end[1] == '\n');
    return line;
}

static char* append(char* to, const char* bytes, size_t length) {
    memcpy(to, bytes, length);
    return to + length;
}

static char* append_line(char* to, struct text line, size_t room, int first) {
    if (!first) {
        memset(to, ' ', name_column);
        to += name_column;
    }
    to = append(to, line.start, line.length < room ? line.length : room);
    return append(to, "\r\n", 2);
}

/* The hand-off entry for a DESC.SDI line followed by FILE_ID.DIZ: the separator "---" stands
 * between them unless FILE_ID.DIZ begins with the same line. Sets *lines to the line count. */
static size_t build_hand_off(const char* upload_name, int node, int* lines) {
    char* to = hand_off;
    const size_t name_length = strlen(upload_name);
    if (name_length > name_column - 1) {
        stop();
    }
    to = append(to, upload_name, name_length);
    memset(to, ' ', name_column - name_length);
    to += name_column - name_length;

    const size_t desc_size = read_small(node, "DESC.SDI", buffer, sizeof buffer);
    const char* desc_at = buffer;
    struct text summary = next_line(&desc_at, buffer + desc_size);
    if (summary.length > line_room) {
        summary.length = line_room;
    }
    const size_t diz_size =
        read_small(node, "FILE_ID.DIZ", description_source, sizeof description_source);
    const char* diz_at = description_source;
    const char* const diz_end = description_source + diz_size;

    to = append_line(to, summary, first_line_room, 1);
    *lines = 1;
    struct text line = next_line(&diz_at, diz_end);
    const size_t first_length = line.length < line_room ? line.length : line_room;
    if (line.start &&
        (first_length != summary.length || memcmp(line.start, summary.start, first_length) != 0)) {
        const struct text separator = {"---", 3};
        to = append_line(to, separator, line_room, 0);
        ++*lines;
    } else if (line.start) {
        line = next_line(&diz_at, diz_end);
    }
    for (; line.start && *lines < most_lines; line = next_line(&diz_at, diz_end)) {
        to = append_line(to, line, line_room, 0);
        ++*lines;
    }
    return (size_t)(to - hand_off);
}

static void run_interpreter(const char* interpreter, char* command) {
    char* arguments[] = {(char*)interpreter, "/C", command, NULL};
    const pid_t child = vfork();
    if (child == 0) {
        execve(interpreter, arguments, environ);
        _exit(127);
    }
    if (child < 0 || waitpid(child, NULL, 0) != child) {
        stop();
    }
}

static char* decimal(char* to, int number) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = (char)('0' + number % 10);
        number /= 10;
    } while (number > 0);
    while (count > 0) {
        *to++ = digits[--count];
    }
    return to;
}

int main(int argc, char** argv) {
    /* A closed standard descriptor would be taken by the next file opened. */
    for (int standard = 0; KEEPS_PROMISES && standard <= 2; ++standard) {
        if (fcntl(standard, F_GETFD) < 0) {
            stop();
        }
    }
    const char* const drive = getenv("QUILLBOX_DRIVE");
    const char* const node_id = getenv("WCNODEID");
    const char* const interpreter = getenv("COMSPEC");
    if (argc != 2 || !drive || !node_id || !interpreter) {
        stop();
    }
    const char* const upload_path = argv[1];
    const char* const last_backslash = strrchr(upload_path, '\\');
    if (!last_backslash) {
        stop();
    }
    const char* const upload_name = last_backslash + 1;
    const size_t directory_length = (size_t)(upload_name - upload_path);
    if (directory_length > path_text_size) {
        stop();
    }

    const int node = open_node(drive, node_id);
    const int area = find_area(node, upload_path, directory_length);
    const size_t caller_length = read_caller(node);

    int lines = 0;
    const size_t hand_off_size = build_hand_off(upload_name, node, &lines);
    if (KEEPS_PROMISES) {
        int exists = 0;
        check_writable(node, "QUILLBOX.TMP", &exists);
        if (!exists) {
            check_no_other_case(node, "QUILLBOX.TMP");
        }
    }
    const int hand_off_file = open_file(node, "QUILLBOX.TMP", O_WRONLY | O_CREAT | O_TRUNC);
    if (write(hand_off_file, hand_off, hand_off_size) != (ssize_t)hand_off_size ||
        close(hand_off_file) != 0) {
        stop();
    }

    char command[128 + sizeof caller];
    char* to = append(command, "QUILBX2 ", 8);
    to = decimal(to, area);
    to = append(to, lines > 1 ? " /E " : " X ", lines > 1 ? 4 : 3);
    to = append(to, caller, caller_length);
    *to = '\0';
    run_interpreter(interpreter, command);

    static const char* const work_files[] = {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT",
                                             "QUILLBOX.TMP"};
    for (size_t i = 0; i < sizeof work_files / sizeof work_files[0]; ++i) {
        int exists = 1;
        if (KEEPS_PROMISES) {
            check_writable(node, work_files[i], &exists);
        }
        if (!exists || unlinkat(node, work_files[i], 0) != 0) {
            stop();
        }
    }
    static const char banner[] = "\r\nQuillBox! version 1.0\r\n";
    if (write(STDOUT_FILENO, banner, sizeof banner - 1) != (ssize_t)(sizeof banner - 1)) {
        stop();
    }
    return 0;
}
