/*
 * Pins how code_for turns a Windows error number into the program's error code, which depends on
 * the operation that failed: ERROR_DISK_FULL is 53 when opening for reading, 67 when opening for
 * writing and 61 during a transfer. The first test goes through the operations one by one, with
 * their listed errors and their fallback. The second crosses the device failures with the four
 * disk operations, which must agree on them. Only numbers are passed in, so no real failure has to
 * be provoked.
 */
#include "quillbox/platform/win32/win32_error_codes.hpp"

#include <gtest/gtest.h>

#include <windows.h>

namespace quillbox::win32 {
namespace {

// Starting the interpreter and writing to the console are left out because they do not share the
// device codes: ERROR_NOT_READY is 5 for the first and ERROR_WRITE_FAULT is 57 for the second,
// against 71 and 25 for these four.
constexpr Operation disk_operations[] = {Operation::open_for_reading, Operation::open_for_writing,
                                         Operation::transfer, Operation::removal};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out an
// operation added without a name. The console case leaves through the final return, which also
// gives the function a value on every path.
const char* name_of(Operation operation) {
    switch (operation) {
        case Operation::open_for_reading:
            return "open for reading";
        case Operation::open_for_writing:
            return "open for writing";
        case Operation::transfer:
            return "read, write, close";
        case Operation::removal:
            return "delete";
        case Operation::interpreter_start:
            return "interpreter start";
        case Operation::console_output:
            break;
    }
    return "console";
}

TEST(Win32ErrorCodes, EachOperationReportsItsOwnCodes) {
    // An error that no table names stands for every error a table does not know.
    constexpr DWORD unlisted = ERROR_INVALID_FUNCTION;
    // The fallbacks differ by operation: 53 for reading and removal, 67 for writing, 75 for a
    // transfer, 5 for the interpreter and 57 for the console. A missing directory is 76 for both
    // opens but 53 for a removal.
    const struct {
        Operation operation;
        DWORD error;
        ErrorCode code;
    } cases[] = {
        {Operation::open_for_reading, ERROR_FILE_NOT_FOUND, 53},
        {Operation::open_for_reading, ERROR_PATH_NOT_FOUND, 76},
        {Operation::open_for_reading, ERROR_TOO_MANY_OPEN_FILES, 67},
        {Operation::open_for_reading, ERROR_ACCESS_DENIED, 75},
        {Operation::open_for_reading, ERROR_SHARING_VIOLATION, 70},
        {Operation::open_for_reading, ERROR_LOCK_VIOLATION, 70},
        {Operation::open_for_reading, ERROR_INVALID_NAME, 64},
        {Operation::open_for_reading, ERROR_BAD_PATHNAME, 64},
        {Operation::open_for_reading, ERROR_FILENAME_EXCED_RANGE, 64},
        {Operation::open_for_reading, ERROR_INVALID_DRIVE, 68},
        {Operation::open_for_reading, ERROR_NOT_ENOUGH_MEMORY, 7},
        {Operation::open_for_reading, ERROR_OUTOFMEMORY, 7},
        {Operation::open_for_reading, ERROR_DISK_FULL, 53},
        {Operation::open_for_reading, unlisted, 53},

        {Operation::open_for_writing, ERROR_FILE_NOT_FOUND, 53},
        {Operation::open_for_writing, ERROR_PATH_NOT_FOUND, 76},
        {Operation::open_for_writing, ERROR_TOO_MANY_OPEN_FILES, 67},
        {Operation::open_for_writing, ERROR_DISK_FULL, 67},
        {Operation::open_for_writing, ERROR_CANNOT_MAKE, 67},
        {Operation::open_for_writing, ERROR_ACCESS_DENIED, 75},
        {Operation::open_for_writing, ERROR_SHARING_VIOLATION, 70},
        {Operation::open_for_writing, ERROR_LOCK_VIOLATION, 70},
        {Operation::open_for_writing, ERROR_INVALID_NAME, 64},
        {Operation::open_for_writing, ERROR_BAD_PATHNAME, 64},
        {Operation::open_for_writing, ERROR_FILENAME_EXCED_RANGE, 64},
        {Operation::open_for_writing, ERROR_INVALID_DRIVE, 68},
        {Operation::open_for_writing, ERROR_NOT_ENOUGH_MEMORY, 7},
        {Operation::open_for_writing, ERROR_OUTOFMEMORY, 7},
        {Operation::open_for_writing, unlisted, 67},

        {Operation::transfer, ERROR_DISK_FULL, 61},
        {Operation::transfer, ERROR_HANDLE_DISK_FULL, 61},
        {Operation::transfer, ERROR_SHARING_VIOLATION, 70},
        {Operation::transfer, ERROR_LOCK_VIOLATION, 70},
        {Operation::transfer, ERROR_ACCESS_DENIED, 75},
        {Operation::transfer, ERROR_NOT_ENOUGH_MEMORY, 7},
        {Operation::transfer, ERROR_OUTOFMEMORY, 7},
        {Operation::transfer, ERROR_FILE_NOT_FOUND, 75},
        {Operation::transfer, unlisted, 75},

        {Operation::removal, ERROR_FILE_NOT_FOUND, 53},
        {Operation::removal, ERROR_PATH_NOT_FOUND, 53},
        {Operation::removal, ERROR_ACCESS_DENIED, 75},
        {Operation::removal, ERROR_SHARING_VIOLATION, 70},
        {Operation::removal, ERROR_LOCK_VIOLATION, 70},
        {Operation::removal, ERROR_INVALID_NAME, 64},
        {Operation::removal, ERROR_BAD_PATHNAME, 64},
        {Operation::removal, ERROR_FILENAME_EXCED_RANGE, 64},
        {Operation::removal, ERROR_INVALID_DRIVE, 68},
        {Operation::removal, ERROR_NOT_ENOUGH_MEMORY, 7},
        {Operation::removal, ERROR_OUTOFMEMORY, 7},
        {Operation::removal, unlisted, 53},

        {Operation::interpreter_start, ERROR_NOT_ENOUGH_MEMORY, 7},
        {Operation::interpreter_start, ERROR_OUTOFMEMORY, 7},
        {Operation::interpreter_start, ERROR_COMMITMENT_LIMIT, 7},
        {Operation::interpreter_start, ERROR_NO_PROC_SLOTS, 7},
        {Operation::interpreter_start, ERROR_FILE_NOT_FOUND, 5},
        {Operation::interpreter_start, ERROR_BAD_EXE_FORMAT, 5},
        {Operation::interpreter_start, ERROR_NOT_READY, 5},
        {Operation::interpreter_start, unlisted, 5},

        {Operation::console_output, ERROR_DISK_FULL, 61},
        {Operation::console_output, ERROR_HANDLE_DISK_FULL, 61},
        {Operation::console_output, ERROR_NO_DATA, 57},
        {Operation::console_output, ERROR_WRITE_FAULT, 57},
        {Operation::console_output, unlisted, 57},
    };
    for (const auto& c : cases) {
        // The expectation alone would print just two codes, and many rows share the same one. The
        // operation and the error number identify the row.
        SCOPED_TRACE(::testing::Message() << name_of(c.operation) << ", error " << c.error);
        EXPECT_EQ(code_for(c.operation, c.error), c.code);
    }
}

TEST(Win32ErrorCodes, EveryFileOperationReportsDeviceFailuresAlike) {
    // These concern the drive or the medium, not a name or a file, so the operation makes no
    // difference. Even ERROR_WRITE_FAULT is expected to give 25 when the operation was a read or a
    // removal.
    const struct {
        DWORD error;
        ErrorCode code;
    } failures[] = {
        {ERROR_NOT_READY, 71},   {ERROR_WRITE_PROTECT, 70},    {ERROR_NOT_DOS_DISK, 72},
        {ERROR_BAD_UNIT, 68},    {ERROR_WRITE_FAULT, 25},      {ERROR_CRC, 57},
        {ERROR_SEEK, 57},        {ERROR_SECTOR_NOT_FOUND, 57}, {ERROR_READ_FAULT, 57},
        {ERROR_GEN_FAILURE, 57},
    };
    // Four operations with ten failures each make forty checks. A failed one does not stop the
    // loops, so a single run shows every pair that disagrees.
    for (const Operation operation : disk_operations) {
        for (const auto& failure : failures) {
            SCOPED_TRACE(::testing::Message() << name_of(operation) << ", error " << failure.error);
            EXPECT_EQ(code_for(operation, failure.error), failure.code);
        }
    }
}

}  // namespace
}  // namespace quillbox::win32
