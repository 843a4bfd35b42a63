/*
 * Checks how errno values turn into the program's own error codes, with one table row for each
 * pair of operation kind and errno value. A single loop passes every row to code_for and compares
 * the result with the code in that row. The kind matters as much as the errno: EIO gives
 * device_io_error when reading but device_fault in write_or_close. The values go in as plain
 * arguments, so no file is touched, the global errno is not set, and the rows do not depend on
 * their order.
 */
#include "platform/posix/posix_error_codes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "errors/raised_error.hpp"

namespace quillbox {
namespace {

using enum PosixOperation;
namespace code = error_code;

// EXDEV stands for every errno value a kind does not list: no table names it.
TEST(PosixErrorCodes, EachKindMapsItsErrnoValuesAndFallsBackOnItsOwnCode) {
    // Rows are grouped by kind, and each group closes with its EXDEV row, which pins the fallback
    // of that kind: too_many_files for open_for_writing, for instance, but file_not_found for
    // open_for_reading. EAGAIN and EWOULDBLOCK have separate rows because POSIX lets them be equal
    // or different; where they are equal, the second row merely repeats the first.
    const struct {
        // The rows use bare enumerator names. Here read and remove mean operation kinds, not the
        // library functions, because the enclosing namespace is searched before the global one.
        PosixOperation operation;
        int error;
        // Sharing a name with the namespace alias does no harm: a name in front of :: is looked up
        // only among namespaces, types and templates, so code::disk_full still reaches the alias.
        ErrorCode code;
    } cases[] = {
        {open_for_reading, ENOENT, code::file_not_found},
        {open_for_reading, ENOTDIR, code::path_not_found},
        {open_for_reading, EMFILE, code::too_many_files},
        {open_for_reading, ENFILE, code::too_many_files},
        {open_for_reading, EACCES, code::path_file_access_error},
        {open_for_reading, EPERM, code::path_file_access_error},
        {open_for_reading, EISDIR, code::path_file_access_error},
        {open_for_reading, ETXTBSY, code::permission_denied},
        {open_for_reading, EAGAIN, code::permission_denied},
        {open_for_reading, EWOULDBLOCK, code::permission_denied},
        {open_for_reading, ELOOP, code::path_file_access_error},
        {open_for_reading, ENAMETOOLONG, code::bad_file_name},
        {open_for_reading, ENXIO, code::device_unavailable},
        {open_for_reading, ENODEV, code::device_unavailable},
        {open_for_reading, EIO, code::device_io_error},
        {open_for_reading, ENOMEM, code::out_of_memory},
        {open_for_reading, EXDEV, code::file_not_found},

        {open_for_writing, ENOENT, code::file_not_found},
        {open_for_writing, ENOTDIR, code::path_not_found},
        {open_for_writing, EMFILE, code::too_many_files},
        {open_for_writing, ENFILE, code::too_many_files},
        {open_for_writing, ENOSPC, code::too_many_files},
        {open_for_writing, EDQUOT, code::too_many_files},
        {open_for_writing, EACCES, code::path_file_access_error},
        {open_for_writing, EPERM, code::path_file_access_error},
        {open_for_writing, EISDIR, code::path_file_access_error},
        {open_for_writing, ELOOP, code::path_file_access_error},
        {open_for_writing, EROFS, code::permission_denied},
        {open_for_writing, ETXTBSY, code::permission_denied},
        {open_for_writing, EAGAIN, code::permission_denied},
        {open_for_writing, EWOULDBLOCK, code::permission_denied},
        {open_for_writing, ENAMETOOLONG, code::bad_file_name},
        {open_for_writing, ENXIO, code::device_unavailable},
        {open_for_writing, ENODEV, code::device_unavailable},
        {open_for_writing, EIO, code::device_io_error},
        {open_for_writing, ENOMEM, code::out_of_memory},
        {open_for_writing, EXDEV, code::too_many_files},

        {read, EAGAIN, code::permission_denied},
        {read, EWOULDBLOCK, code::permission_denied},
        {read, EIO, code::device_io_error},
        {read, ENOMEM, code::out_of_memory},
        {read, EXDEV, code::path_file_access_error},

        {write_or_close, ENOSPC, code::disk_full},
        {write_or_close, EDQUOT, code::disk_full},
        {write_or_close, EFBIG, code::disk_full},
        {write_or_close, EAGAIN, code::permission_denied},
        {write_or_close, EWOULDBLOCK, code::permission_denied},
        {write_or_close, EROFS, code::permission_denied},
        {write_or_close, EIO, code::device_fault},
        {write_or_close, ENOMEM, code::out_of_memory},
        {write_or_close, EXDEV, code::path_file_access_error},

        {remove, ENOENT, code::file_not_found},
        {remove, ENOTDIR, code::file_not_found},
        {remove, EACCES, code::path_file_access_error},
        {remove, EPERM, code::path_file_access_error},
        {remove, EISDIR, code::path_file_access_error},
        {remove, EBUSY, code::path_file_access_error},
        {remove, EROFS, code::permission_denied},
        {remove, ENAMETOOLONG, code::bad_file_name},
        {remove, EIO, code::device_io_error},
        {remove, ENOMEM, code::out_of_memory},
        {remove, EXDEV, code::file_not_found},

        {start_interpreter, ENOMEM, code::out_of_memory},
        {start_interpreter, EAGAIN, code::out_of_memory},
        {start_interpreter, EXDEV, code::illegal_function_call},

        {console_write, ENOSPC, code::disk_full},
        {console_write, EDQUOT, code::disk_full},
        {console_write, EAGAIN, code::permission_denied},
        {console_write, EXDEV, code::device_io_error},
    };
    // A mapping added to code_for goes unchecked until it has a row here, since the loop sees
    // nothing but the table.
    for (const auto& c : cases) {
        // EXPECT_EQ lets the loop carry on after a mismatch, so one run reports every wrong row.
        // The message gives the kind as its number in the enumeration.
        EXPECT_EQ(code_for(c.operation, c.error), c.code)
            << "kind " << static_cast<int>(c.operation) << ", " << std::strerror(c.error);
    }
}

}  // namespace
}  // namespace quillbox
