/*
 * Turns a Win32 error number into the program's own error code, depending on what was being done
 * when it occurred. The operation selects a table of its own, and the error is looked up there
 * first. If it is not listed and the operation works on files, a shared table of drive failures is
 * tried next. What neither lists becomes the operation's fallback, so a lookup gives a code for
 * whatever number comes in. The tables are constant and nothing is kept between calls.
 */
#include "quillbox/platform/win32/win32_error_codes.hpp"

#include <algorithm>
#include <span>

#include <windows.h>

namespace quillbox::win32 {

namespace {

// One row of a table. Several errors may share a code, but an error should appear once per table,
// because the search stops at the first match.
struct Win32Code {
    DWORD error;
    ErrorCode code;
};

// The lookup rules for one kind of operation, returned by value.
struct ErrorTable {
    // A view, not a copy: the rows must be in an array that lives as long as the program, as the
    // constexpr arrays below do.
    std::span<const Win32Code> codes;
    // Files live on disks, so their operations also report what a drive reports.
    bool on_disk;
    ErrorCode fallback;
};

// A drive interrupting any file operation.
constexpr Win32Code device_failures[] = {
    {ERROR_NOT_READY, error_code::disk_not_ready},
    {ERROR_WRITE_PROTECT, error_code::permission_denied},
    {ERROR_NOT_DOS_DISK, error_code::disk_media_error},
    {ERROR_BAD_UNIT, error_code::device_unavailable},
    {ERROR_WRITE_FAULT, error_code::device_fault},
    {ERROR_CRC, error_code::device_io_error},
    {ERROR_SEEK, error_code::device_io_error},
    {ERROR_SECTOR_NOT_FOUND, error_code::device_io_error},
    {ERROR_READ_FAULT, error_code::device_io_error},
    {ERROR_GEN_FAILURE, error_code::device_io_error},
};

// Write protection and other drive errors are left out here because the lookup goes on to
// device_failures for them.
constexpr Win32Code open_for_reading_codes[] = {
    {ERROR_FILE_NOT_FOUND, error_code::file_not_found},
    {ERROR_PATH_NOT_FOUND, error_code::path_not_found},
    {ERROR_TOO_MANY_OPEN_FILES, error_code::too_many_files},
    {ERROR_ACCESS_DENIED, error_code::path_file_access_error},
    {ERROR_SHARING_VIOLATION, error_code::permission_denied},
    {ERROR_LOCK_VIOLATION, error_code::permission_denied},
    {ERROR_INVALID_NAME, error_code::bad_file_name},
    {ERROR_BAD_PATHNAME, error_code::bad_file_name},
    {ERROR_FILENAME_EXCED_RANGE, error_code::bad_file_name},
    {ERROR_INVALID_DRIVE, error_code::device_unavailable},
    {ERROR_NOT_ENOUGH_MEMORY, error_code::out_of_memory},
    {ERROR_OUTOFMEMORY, error_code::out_of_memory},
};

constexpr Win32Code open_for_writing_codes[] = {
    {ERROR_FILE_NOT_FOUND, error_code::file_not_found},
    {ERROR_PATH_NOT_FOUND, error_code::path_not_found},
    {ERROR_TOO_MANY_OPEN_FILES, error_code::too_many_files},
    // No room left for a new directory entry.
    {ERROR_DISK_FULL, error_code::too_many_files},
    {ERROR_CANNOT_MAKE, error_code::too_many_files},
    {ERROR_ACCESS_DENIED, error_code::path_file_access_error},
    {ERROR_SHARING_VIOLATION, error_code::permission_denied},
    {ERROR_LOCK_VIOLATION, error_code::permission_denied},
    {ERROR_INVALID_NAME, error_code::bad_file_name},
    {ERROR_BAD_PATHNAME, error_code::bad_file_name},
    {ERROR_FILENAME_EXCED_RANGE, error_code::bad_file_name},
    {ERROR_INVALID_DRIVE, error_code::device_unavailable},
    {ERROR_NOT_ENOUGH_MEMORY, error_code::out_of_memory},
    {ERROR_OUTOFMEMORY, error_code::out_of_memory},
};

// Closing is where a delayed write error can surface, so it shares the table of writes.
constexpr Win32Code transfer_codes[] = {
    {ERROR_DISK_FULL, error_code::disk_full},
    {ERROR_HANDLE_DISK_FULL, error_code::disk_full},
    {ERROR_SHARING_VIOLATION, error_code::permission_denied},
    {ERROR_LOCK_VIOLATION, error_code::permission_denied},
    {ERROR_ACCESS_DENIED, error_code::path_file_access_error},
    {ERROR_NOT_ENOUGH_MEMORY, error_code::out_of_memory},
    {ERROR_OUTOFMEMORY, error_code::out_of_memory},
};

// A missing directory on the way is reported like a missing file.
constexpr Win32Code removal_codes[] = {
    {ERROR_FILE_NOT_FOUND, error_code::file_not_found},
    {ERROR_PATH_NOT_FOUND, error_code::file_not_found},
    {ERROR_ACCESS_DENIED, error_code::path_file_access_error},
    {ERROR_SHARING_VIOLATION, error_code::permission_denied},
    {ERROR_LOCK_VIOLATION, error_code::permission_denied},
    {ERROR_INVALID_NAME, error_code::bad_file_name},
    {ERROR_BAD_PATHNAME, error_code::bad_file_name},
    {ERROR_FILENAME_EXCED_RANGE, error_code::bad_file_name},
    {ERROR_INVALID_DRIVE, error_code::device_unavailable},
    {ERROR_NOT_ENOUGH_MEMORY, error_code::out_of_memory},
    {ERROR_OUTOFMEMORY, error_code::out_of_memory},
};

// Only a shortage of memory or of processes differs from an interpreter that is not there.
constexpr Win32Code interpreter_start_codes[] = {
    {ERROR_NOT_ENOUGH_MEMORY, error_code::out_of_memory},
    {ERROR_OUTOFMEMORY, error_code::out_of_memory},
    {ERROR_COMMITMENT_LIMIT, error_code::out_of_memory},
    {ERROR_NO_PROC_SLOTS, error_code::out_of_memory},
};

// Standard output redirected to a file can meet a full disk.
constexpr Win32Code console_output_codes[] = {
    {ERROR_DISK_FULL, error_code::disk_full},
    {ERROR_HANDLE_DISK_FULL, error_code::disk_full},
};

// The same error can mean different things by operation: ERROR_DISK_FULL gives too_many_files when
// opening for writing, but disk_full during a transfer.
ErrorTable table_of(Operation operation) {
    switch (operation) {
        case Operation::open_for_reading:
            return {open_for_reading_codes, true, error_code::file_not_found};
        case Operation::open_for_writing:
            return {open_for_writing_codes, true, error_code::too_many_files};
        case Operation::transfer:
            return {transfer_codes, true, error_code::path_file_access_error};
        case Operation::removal:
            return {removal_codes, true, error_code::file_not_found};
        case Operation::interpreter_start:
            return {interpreter_start_codes, false, error_code::illegal_function_call};
        case Operation::console_output:
            // Leaves the switch for the return below it, so the function also ends in a return for
            // a value outside the enumerators.
            break;
    }
    return {console_output_codes, false, error_code::device_io_error};
}

// Returns a pointer into the table itself, or null when the error is not listed. The rows are in
// no sorted order, so they are searched one by one.
const Win32Code* find(std::span<const Win32Code> codes, DWORD error) {
    const auto entry = std::find_if(codes.begin(), codes.end(),
                                    [error](const Win32Code& c) { return c.error == error; });
    return entry == codes.end() ? nullptr : &*entry;
}

}  // namespace

ErrorCode code_for(Operation operation, unsigned long error) {
    const ErrorTable table = table_of(operation);
    if (const Win32Code* entry = find(table.codes, error)) {
        return entry->code;
    }
    // ERROR_WRITE_FAULT during a transfer is not in transfer_codes, so it is found here as
    // device_fault. For console output this step is skipped and the same error ends as
    // device_io_error, the fallback.
    if (table.on_disk) {
        if (const Win32Code* entry = find(device_failures, error)) {
            return entry->code;
        }
    }
    // Zero, ERROR_SUCCESS, is in no table and ends here too, so callers must know that the
    // operation failed before they ask for a code.
    return table.fallback;
}

}  // namespace quillbox::win32
