/*
 * Finds the upload's host path from its DOS path, and stops the run when nothing is there, or when
 * the host path the board gave is no regular file or is a different file. The path goes into the
 * log entry only after these checks have passed.
 */
#include "stages/first_stage/upload.hpp"

#include "stages/upload_location.hpp"

namespace quillbox::stages {

Step<std::string> find_upload(System& system, Report& report, const std::string& dos_path,
                              const std::string& given_host_path) {
    UploadLocation location;
    try {
        location = locate_upload(system, dos_path);
    } catch (const SystemFailure& failure) {
        return stop(std::string("cannot find the upload ") + dos_path + ": " + failure.what());
    }
    if (!given_host_path.empty()) {
        try {
            // The board names the file as it was found most of the time; it was looked at then.
            const EntryFacts given = location.host_path == given_host_path
                                         ? location.facts
                                         : system.facts(given_host_path);
            if (given.kind != EntryKind::regular) {
                return stop("the upload " + given_host_path + " is not a readable file");
            }
            // Identities are compared, not spellings, so two paths to one file agree. When the DOS
            // path led to nothing there is nothing to compare, and the stop further down says what
            // is missing.
            if (location.host_path && location.facts.identity != given.identity) {
                return stop("the upload's host path " + given_host_path + " is not the file " +
                                dos_path + " names, " + *location.host_path,
                            {"give the board's DOS path and host path of the same upload"});
            }
        } catch (const SystemFailure& failure) {
            return stop("the upload " + given_host_path +
                        " is not a readable file: " + failure.what());
        }
    }
    if (!location.host_path) {
        return stop("the upload " + dos_path + " is not there: " + location.missing);
    }
    report.entry.host = *location.host_path;
    return *location.host_path;
}

}  // namespace quillbox::stages
