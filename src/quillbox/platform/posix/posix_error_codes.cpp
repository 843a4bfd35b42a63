/*
 * Turns a failed system call's errno into the program's own error code and raises it. The same
 * errno can mean different things to different operations, so each operation has a table of its
 * own with a fallback for errors it does not list. raise_errno takes the current errno, code_for
 * picks the table through table_of and searches it, and the result is thrown as a RaisedError.
 */
#include "quillbox/platform/posix/posix_error_codes.hpp"

#include <algorithm>
#include <cerrno>
#include <span>

namespace quillbox {

namespace {

struct ErrnoCode {
    int error;
    ErrorCode code;
};

// Only views its rows, which is sound because the arrays below have static storage and outlive
// every table.
struct ErrorTable {
    std::span<const ErrnoCode> entries;
    ErrorCode fallback;
};

constexpr ErrnoCode open_for_reading_codes[] = {
    {ENOENT, error_code::file_not_found},         {ENOTDIR, error_code::path_not_found},
    {EMFILE, error_code::too_many_files},         {ENFILE, error_code::too_many_files},
    {EACCES, error_code::path_file_access_error}, {EPERM, error_code::path_file_access_error},
    {EISDIR, error_code::path_file_access_error}, {ETXTBSY, error_code::permission_denied},
    {EAGAIN, error_code::permission_denied},      {EWOULDBLOCK, error_code::permission_denied},
    {ELOOP, error_code::path_file_access_error},  {ENAMETOOLONG, error_code::bad_file_name},
    {ENXIO, error_code::device_unavailable},      {ENODEV, error_code::device_unavailable},
    {EIO, error_code::device_io_error},           {ENOMEM, error_code::out_of_memory},
};

// A full disk or quota counts here as too_many_files, while the same ENOSPC during a write gives
// disk_full.
constexpr ErrnoCode open_for_writing_codes[] = {
    {ENOENT, error_code::file_not_found},
    {ENOTDIR, error_code::path_not_found},
    {EMFILE, error_code::too_many_files},
    {ENFILE, error_code::too_many_files},
    // No room left for a new directory entry.
    {ENOSPC, error_code::too_many_files},
    {EDQUOT, error_code::too_many_files},
    {EACCES, error_code::path_file_access_error},
    {EPERM, error_code::path_file_access_error},
    {EISDIR, error_code::path_file_access_error},
    {ELOOP, error_code::path_file_access_error},
    // A write-protected disk.
    {EROFS, error_code::permission_denied},
    {ETXTBSY, error_code::permission_denied},
    {EAGAIN, error_code::permission_denied},
    {EWOULDBLOCK, error_code::permission_denied},
    {ENAMETOOLONG, error_code::bad_file_name},
    {ENXIO, error_code::device_unavailable},
    {ENODEV, error_code::device_unavailable},
    {EIO, error_code::device_io_error},
    {ENOMEM, error_code::out_of_memory},
};

constexpr ErrnoCode read_codes[] = {
    {EAGAIN, error_code::permission_denied},
    {EWOULDBLOCK, error_code::permission_denied},
    {EIO, error_code::device_io_error},
    {ENOMEM, error_code::out_of_memory},
};

// The disk_full rows do more than name the error: FileChannel::write lets its file go on that code
// and keeps it open on the others. EIO gives device_fault here but device_io_error when reading.
constexpr ErrnoCode write_or_close_codes[] = {
    {ENOSPC, error_code::disk_full},
    {EDQUOT, error_code::disk_full},
    {EFBIG, error_code::disk_full},
    {EAGAIN, error_code::permission_denied},
    {EWOULDBLOCK, error_code::permission_denied},
    {EROFS, error_code::permission_denied},
    {EIO, error_code::device_fault},
    {ENOMEM, error_code::out_of_memory},
};

// ENOTDIR gives file_not_found here, where the opening tables give path_not_found.
constexpr ErrnoCode remove_codes[] = {
    {ENOENT, error_code::file_not_found},         {ENOTDIR, error_code::file_not_found},
    {EACCES, error_code::path_file_access_error}, {EPERM, error_code::path_file_access_error},
    {EISDIR, error_code::path_file_access_error}, {EBUSY, error_code::path_file_access_error},
    {EROFS, error_code::permission_denied},       {ENAMETOOLONG, error_code::bad_file_name},
    {EIO, error_code::device_io_error},           {ENOMEM, error_code::out_of_memory},
};

// Too little memory and a refused new process (EAGAIN) are reported alike. Other errors fall back
// to illegal_function_call, the code an empty COMSPEC raises too.
constexpr ErrnoCode start_interpreter_codes[] = {
    {ENOMEM, error_code::out_of_memory},
    {EAGAIN, error_code::out_of_memory},
};

constexpr ErrnoCode console_write_codes[] = {
    {ENOSPC, error_code::disk_full},
    {EDQUOT, error_code::disk_full},
    {EAGAIN, error_code::permission_denied},
};

constexpr ErrorTable table_of(PosixOperation operation) {
    switch (operation) {
        case PosixOperation::open_for_reading:
            return {open_for_reading_codes, error_code::file_not_found};
        case PosixOperation::open_for_writing:
            return {open_for_writing_codes, error_code::too_many_files};
        case PosixOperation::read:
            return {read_codes, error_code::path_file_access_error};
        case PosixOperation::write_or_close:
            return {write_or_close_codes, error_code::path_file_access_error};
        case PosixOperation::remove:
            return {remove_codes, error_code::file_not_found};
        case PosixOperation::start_interpreter:
            return {start_interpreter_codes, error_code::illegal_function_call};
        case PosixOperation::console_write:
            break;
    }
    // Console writes leave the switch to end here, so the function returns a table on every path.
    // EIO has no row for the console and so gets device_io_error from this fallback.
    return {console_write_codes, error_code::device_io_error};
}

}  // namespace

ErrorCode code_for(PosixOperation operation, int error) {
    const ErrorTable table = table_of(operation);
    // The first matching row wins. On Linux EAGAIN and EWOULDBLOCK are one number, so where a
    // table lists both, the two rows must carry the same code. For example, EIO while reading
    // finds its row and gives device_io_error, but EINVAL finds none and gives
    // path_file_access_error.
    const auto entry = std::find_if(table.entries.begin(), table.entries.end(),
                                    [error](const ErrnoCode& e) { return e.error == error; });
    return entry == table.entries.end() ? table.fallback : entry->code;
}

// Must directly follow the failed call, since another call in between could change errno. It never
// returns, and callers such as find_ignoring_case go on after it as if the system call had
// succeeded.
void raise_errno(PosixOperation operation) {
    throw RaisedError(code_for(operation, errno));
}

}  // namespace quillbox
