/*
 * Lists one upload by preparing a node's work directory, running QuillBox on it and turning what
 * comes back into one log line and an exit code. FirstStage::run calls the steps in a fixed order,
 * and each leaves its result in members that later steps read. A step that cannot go on throws
 * Stop; run then has on_stop tidy the node and finish report it. The node's files are changed only
 * while the node's lock is held. The kept set is made before the work files are placed, so that a
 * failure from then on can be retried.
 */
#include "stages/first_stage.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "board/letter_case.hpp"
#include "board/node_work_directory.hpp"
#include "board/second_stage_report.hpp"
#include "stages/door_sys.hpp"
#include "stages/file_id.hpp"
#include "stages/kept_set.hpp"
#include "stages/leftovers.hpp"
#include "stages/log_line.hpp"
#include "stages/text_lines.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

constexpr std::size_t record_size = 303;
// Comes to 9,928,401 bytes; it bounds the read of the master list and is checked again on its
// size.
constexpr std::size_t largest_file_area_list = 32767 * record_size;
// A drop file is a few hundred bytes; this is only a bound on what a broken board could write.
constexpr std::size_t largest_drop_file = 16 * 1024 * 1024;
constexpr std::size_t largest_desc_sdi = 1024 * 1024;
constexpr std::chrono::seconds default_node_wait{300};
// Long enough for a second stage that scans the upload for viruses.
constexpr std::chrono::seconds default_time_limit{1800};
// Applies to the trial lock in open_log and again to the append in finish, so a log held by
// someone else delays a run by at most this long each time.
constexpr std::chrono::seconds log_lock_wait{30};
// What QuillBox deletes at the end of every run.
constexpr std::string_view work_files[] = {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT",
                                           "QUILLBOX.TMP"};

// Ends the run before QuillBox starts.
struct Stop {
    Refusal refusal;
};

// Stop is not a SystemFailure, so a call inside a try block that catches SystemFailure passes that
// handler and reaches run with its own reason and hints.
[[noreturn]] void stop(std::string reason, std::vector<std::string> hints = {}) {
    throw Stop{Refusal{std::move(reason), std::move(hints)}};
}

// The POSIX spelling must match exactly, the DOS one in any letter case, so /retry works as /RETRY
// does. Both are accepted whatever the system.
bool is_option(std::string_view argument, std::string_view posix, std::string_view dos) {
    return argument == posix || board::same_ignoring_case(argument, dos);
}

// The characters of a DOS 8.3 name that QuillBox's board accepts.
bool is_dos_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("_!#$%&'()@^{}~-").find(c) != std::string_view::npos;
}

bool is_dos_name_part(std::string_view part, std::size_t longest) {
    if (part.empty() || part.size() > longest) {
        return false;
    }
    for (const char c : part) {
        if (!is_dos_name_character(c)) {
            return false;
        }
    }
    return true;
}

// Splits at the first dot. A second dot falls into the extension, where no dot is accepted, so
// A.B.C fails, and so do NAME. and .ZIP for their empty part. The longest name that passes has 8 +
// 1 + 3 = 12 characters, as many as QuillBox takes for the file name.
bool is_8_3_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return is_dos_name_part(name, 8);
    }
    return is_dos_name_part(name.substr(0, dot), 8) && is_dos_name_part(name.substr(dot + 1), 3);
}

// QuillBox upper-cases the path, takes its last 12 characters for the file name and the rest
// for the directory, so a host path, a long name or an option never matches an area and costs
// the node its work files.
void check_upload_path(std::string_view upload) {
    const std::string shown(upload);
    // A mistyped option arrives here as the DOS path, because only the help and retry forms are
    // picked out earlier; it is reported as an option and not as a bad path.
    if (upload.starts_with('-')) {
        stop("unknown option " + shown + " (see --help)");
    }
    if (upload.find('/') != std::string_view::npos) {
        stop("the upload path " + shown + " holds a slash",
             {"give the upload's DOS path, with backslashes and quoted: "
              "'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
    }
    if (upload.find('\\') == std::string_view::npos) {
        stop("the upload path " + shown + " has no directory",
             {"give the upload's full DOS path: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'"});
    }
    for (const char c : upload) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            stop("the upload path holds a control character");
        }
    }
    // There is a backslash to find, since a path without one was stopped above. A path that ends
    // in a backslash gives an empty name, which is refused as not 8.3.
    const std::string_view name = upload.substr(upload.rfind('\\') + 1);
    if (!is_8_3_name(name)) {
        stop("the upload's file name " + std::string(name) + " is not a DOS 8.3 name",
             {"QuillBox keeps the last 12 characters of the path as the name; have the board "
              "give 8.3 names"});
    }
    // Compares whole components, so two dots inside a longer directory name do not stop the run.
    // C:\FILES\..\X.ZIP is taken apart into C:, FILES and then .., where it stops.
    for (std::string_view rest = upload; !rest.empty();) {
        const std::size_t end = rest.find('\\');
        if (rest.substr(0, end) == "..") {
            stop("the upload path " + shown + " climbs with ..");
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

// At most nine digits, so the largest value is 999999999, which fits even a 32-bit long and keeps
// stol from throwing. A sign, a space or an empty text gives nothing; 0 is accepted.
std::optional<std::chrono::seconds> parse_seconds(std::string_view text) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::chrono::seconds(std::stol(std::string(text)));
}

// The state of a single run, filled in step by step, so an object serves for one call of run. The
// members also tell a stop what there is to undo: node_lock_ says whether the node is this run's
// to change, placed_ and door_sys_before_ what was changed in it, and kept_ whether there is a set
// to retry from already.
class FirstStage {
  public:
    // Messages start with the command's name up to its first dot; without a dot, find gives npos
    // and substr keeps the whole name.
    explicit FirstStage(System& system)
        : system_(system),
          name_(system.first_stage_command().substr(0, system.first_stage_command().find('.'))) {}

    int run(const std::vector<std::string>& arguments);

  private:
    // --- checks, each stopping the run -------------------------------------------------------
    void open_log();
    void take_arguments(const std::vector<std::string>& arguments);
    void find_node();
    void lock_node();
    void clear_earlier_files();
    void read_drop_file();
    void check_desc_sdi();
    void check_interpreter();
    void find_quillbox();
    void find_upload();
    void read_master_file_area_list();

    // --- putting the node in order and running QuillBox -------------------------------------
    void keep_what_a_retry_needs();
    void put_work_files_in_place();
    void take_file_id();
    std::optional<int> run_quillbox();
    void record_work_files();
    std::chrono::seconds seconds_setting(const char* name, std::chrono::seconds otherwise);
    void put_drop_file_back();
    void clear_node();
    int outcome_of(int quillbox_status);
    void on_stop(const Refusal& refusal);

    // --- saying so ----------------------------------------------------------------------------
    void note(std::string_view text);
    int finish(int exit_code, std::string meaning);
    std::string node_path(std::string_view name) const;
    void place(std::string_view name, std::string_view bytes);

    System& system_;
    const std::string name_;
    LogEntry entry_;
    std::optional<std::string> log_path_;

    bool retry_ = false;
    // Found by take_arguments on a retry; on a first run made by keep_what_a_retry_needs, or by
    // on_stop when the run ends sooner. Until then its presence means a retry, and the earlier
    // steps test it for that.
    std::optional<KeptSet> kept_;
    std::string dos_path_;
    std::string given_host_path_;
    std::string node_id_;
    std::string drive_;
    std::optional<std::string> node_dir_;
    std::string kept_root_;
    // Held as long as this object lives, so the node stays locked through the clearing and the log
    // line.
    std::unique_ptr<LockedFile> node_lock_;
    // Set when the drop file came from the kept set or from QUILLBOX_DOOR_SYS and has to be
    // written into the node; empty when the node's own DOOR.SYS is used where it lies.
    std::optional<std::string> drop_file_copy_;
    std::optional<DropFile> drop_file_;
    std::optional<std::string> desc_sdi_;
    std::string comspec_;
    std::string quillbox_;
    // Empty when QUILLBOX_FILEAREA is not set and the node's own FILEAREA.DAT is to be used.
    std::optional<std::string> master_list_;
    // What this run wrote into the node, for a stop to take out again.
    std::vector<std::string> placed_;
    // The node's DOOR.SYS as it was before this run put its own copy in its place.
    std::optional<std::pair<std::string, std::optional<std::string>>> door_sys_before_;
    // Names for the log line alone; what the next run needs to know of these files goes into
    // left_record_.
    std::vector<std::string> left_in_node_;
    std::chrono::seconds time_limit_{default_time_limit};
    std::string left_record_;
};

int FirstStage::run(const std::vector<std::string>& arguments) {
    // Fields start as a dash, so that a stop at an early step still gives a complete log line;
    // later steps overwrite what they learn.
    entry_.node = "-";
    entry_.upload = entry_.host = entry_.caller = entry_.area = entry_.kept = "-";
    entry_.file_id = std::string(log_word(FileIdOutcome::not_looked_for));
    // Taken unchecked and only for the log, so that a stop before find_node still names the node.
    if (const std::optional<std::string> id = system_.variable("WCNODEID"); id && !id->empty()) {
        entry_.node = *id;
    }
    // Help is found in any position and before the log is opened, so asking for it needs no
    // environment and writes no log line.
    for (const std::string& argument : arguments) {
        if (argument == "-h" || argument == "--help" || argument == "/?") {
            system_.print(first_stage_usage(system_));
            return 0;
        }
    }
    try {
        // The order matters. The log comes first, so that later stops reach it, and the node must
        // be locked before earlier files are cleared from it. The checks on the settings, the drop
        // file and the upload come before anything is placed in the node. The work files are
        // recorded when they are all in place, because the record holds their fingerprints.
        open_log();
        take_arguments(arguments);
        find_node();
        lock_node();
        clear_earlier_files();
        read_drop_file();
        check_desc_sdi();
        check_interpreter();
        find_quillbox();
        find_upload();
        read_master_file_area_list();
        keep_what_a_retry_needs();
        put_work_files_in_place();
        record_work_files();
        const std::optional<int> status = run_quillbox();
        // Both happen after a run that hit its time limit too, before the outcome is judged.
        // clear_node removes work files alone, so outcome_of can still read the second stage's
        // report.
        put_drop_file_back();
        clear_node();
        if (!status) {
            return finish(not_listed_after_run,
                          "not listed: QuillBox and what it started were stopped after " +
                              std::to_string(time_limit_.count()) + " s (QUILLBOX_TIME_LIMIT)");
        }
        return outcome_of(*status);
    } catch (const Stop& stopped) {
        // Comes before finish because it may make the kept set, which finish then names in the log
        // line's retry command.
        on_stop(stopped.refusal);
        std::string meaning = "not listed, QuillBox not run: " + stopped.refusal.reason;
        return finish(stopped_before_run, std::move(meaning));
    }
}

void FirstStage::open_log() {
    const std::optional<std::string> log = system_.variable("QUILLBOX_LOG");
    if (!log || log->empty()) {
        return;
    }
    try {
        // Only a trial: the lock is a temporary that is gone again before the block runs, and
        // finish takes it anew. A wait that runs out gives a null pointer and falls through to the
        // same stop as a SystemFailure. As log_path_ is set on success alone, that stop goes to
        // standard error only.
        if (system_.lock(*log, log_lock_wait)) {
            log_path_ = *log;
            return;
        }
    } catch (const SystemFailure&) {
    }
    stop("cannot append to QUILLBOX_LOG=" + *log,
         {"make its directory and let this user write the file"});
}

void FirstStage::take_arguments(const std::vector<std::string>& arguments) {
    retry_ = !arguments.empty() && is_option(arguments[0], "--retry", "/RETRY");
    if (retry_) {
        if (arguments.size() != 2) {
            system_.print_error(first_stage_usage(system_));
            stop("expected " + std::string(system_.retry_option()) + " KEPT, got " +
                 std::to_string(arguments.size() - 1) + " arguments after it");
        }
        kept_ = KeptSet::find(system_, arguments[1]);
        if (!kept_) {
            stop("there is no kept set " + arguments[1],
                 {"it was listed already, or the path is not one the log line's kept= field "
                  "gave"});
        }
        // A set can outlast its listing, since outcome_of only notes it when the discard fails; a
        // retry of it would list the upload a second time.
        if (kept_->listed()) {
            stop("the kept set " + arguments[1] + " was listed already");
        }
        entry_.kept = kept_->directory();
        dos_path_ = kept_->upload().dos_path;
    } else {
        if (arguments.empty() || arguments.size() > 2) {
            system_.print_error(first_stage_usage(system_));
            stop("expected DOS-PATH [HOST-PATH-OF-UPLOAD], got " +
                 std::to_string(arguments.size()) + " arguments");
        }
        dos_path_ = arguments[0];
        if (arguments.size() == 2) {
            given_host_path_ = arguments[1];
        }
    }
    // Set before the check, so that a refused path is still in the log line. The path of a kept
    // set goes through the same check as one given by the board.
    entry_.upload = dos_path_;
    check_upload_path(dos_path_);
}

void FirstStage::find_node() {
    node_id_ = system_.variable("WCNODEID").value_or("");
    // A retry may be started where the board has not set WCNODEID; the node the upload was kept
    // for then serves. A WCNODEID that is set wins, so a retry can also run on another node.
    if (node_id_.empty() && kept_) {
        node_id_ = kept_->upload().node_id;
    }
    if (!node_id_.empty()) {
        entry_.node = node_id_;
    }
    if (node_id_.empty()) {
        stop("WCNODEID is not set",
             {"the board must give each node's first stage its node id, for example WCNODEID=2; "
              "there is no default node"});
    }
    // The id becomes part of the directory name looked up below and of the lock's and record's
    // file names, so it is checked before the first of them is built.
    if (!board::is_node_id(node_id_)) {
        stop("WCNODEID=" + node_id_ + " is not a node id",
             {"a node id is letters and digits, as in NODE2"});
    }
    try {
        drive_ = system_.drive_directory(std::nullopt);
    } catch (const SystemFailure& failure) {
        stop(failure.what(), {"set it to the host directory that stands for the board's drive"});
    }
    node_dir_ = find_node_work_directory(system_, drive_, node_id_);
    if (!node_dir_) {
        stop("no node work directory \\WC30\\WCWORK\\NODE" + node_id_ + " under " + drive_,
             {"each name is matched ignoring letter case; none of them may be a symbolic link"});
    }
}

// Settles where the kept sets live, makes that directory if need be, and then waits for the node's
// lock in it. The directory has to come first because the lock file and the record of left files
// lie there.
void FirstStage::lock_node() {
    const std::optional<std::string> kept = system_.variable("QUILLBOX_KEPT");
    try {
        if (kept && !kept->empty()) {
            kept_root_ = *kept;
        } else {
            // The default is QBKEPT beside the node directories. Each level is looked up in any
            // letter case, and the upper-case spelling is the fallback for a name not found, so
            // kept_root_ has a path even before the directory is made.
            const std::string work = system_.join(drive_, "WC30");
            const std::string wcwork =
                find_dos_name(system_, find_dos_name(system_, drive_, "WC30").value_or(work),
                              "WCWORK")
                    .value_or(system_.join(work, "WCWORK"));
            kept_root_ =
                find_dos_name(system_, wcwork, "QBKEPT").value_or(system_.join(wcwork, "QBKEPT"));
        }
        if (system_.facts(kept_root_).kind == EntryKind::missing) {
            try {
                system_.make_private_directory(kept_root_);
            } catch (const SystemFailure&) {
                // Another node's first stage may have made it in the meantime; what counts is
                // that it is a directory now.
                if (system_.facts(kept_root_).kind != EntryKind::directory) {
                    throw;
                }
            }
        }
        // Still needed after the block above, which only handles a missing entry: a regular file
        // in that place gets as far as this.
        if (system_.facts(kept_root_).kind != EntryKind::directory) {
            stop("the kept sets' directory " + kept_root_ + " is not a directory",
                 {"set QUILLBOX_KEPT to a directory of the board's own"});
        }
    } catch (const SystemFailure& failure) {
        stop("cannot make the kept sets' directory: " + std::string(failure.what()),
             {"set QUILLBOX_KEPT to a directory of the board's own"});
    }
    // Both settings are read before the lock is tried, so that a malformed one stops the run at
    // once and not after a long wait.
    const std::chrono::seconds wait = seconds_setting("QUILLBOX_NODE_WAIT", default_node_wait);
    time_limit_ = seconds_setting("QUILLBOX_TIME_LIMIT", default_time_limit);
    // For node 2 these are NODE2.LFT and NODE2.LCK. They lie with the kept sets and not in the
    // node, so first stages of the same node must share one QUILLBOX_KEPT: the lock works only
    // between runs that open the same file.
    left_record_ = system_.join(kept_root_, "NODE" + node_id_ + ".LFT");
    const std::string lock_path = system_.join(kept_root_, "NODE" + node_id_ + ".LCK");
    try {
        node_lock_ = system_.lock(lock_path, wait);
    } catch (const SystemFailure& failure) {
        stop("cannot lock node " + node_id_ + ": " + failure.what());
    }
    // A null pointer means that the wait ran out; other failures were thrown and handled above.
    if (!node_lock_) {
        stop("another first stage has been running on node " + node_id_ + " for " +
                 std::to_string(wait.count()) + " s: gave up waiting for it",
             {"a board runs one upload a node at a time; see what holds " + lock_path,
              "QUILLBOX_NODE_WAIT sets how many seconds to wait"});
    }
}

// Files an earlier run could not remove are never taken for this upload's: a FILE_ID.DIZ
// always goes, and any other that is still the very file that was left.
void FirstStage::clear_earlier_files() {
    const std::string& record = left_record_;
    try {
        if (system_.facts(record).kind == EntryKind::regular) {
            for (const LeftFile& left : parse_left_files(system_.read(record, 1024 * 1024))) {
                // The name alone does not decide, since the board may have written a new DESC.SDI
                // for this upload under it. A file that is gone gives no fingerprint and one that
                // changed gives another, so neither equals the record and neither is removed.
                if (fingerprint(system_, *node_dir_, left.name) == left) {
                    system_.remove(node_path(left.name));
                }
            }
            // Removed after the files it lists, so that a failure on one of them leaves the record
            // for the next run.
            system_.remove(record);
        }
        // This upload's own is put there later by take_file_id. All spellings are looked for,
        // because a file system that tells letter case apart can hold several side by side.
        for (const std::string& path : all_spellings(system_, *node_dir_, "FILE_ID.DIZ")) {
            if (system_.facts(path).kind == EntryKind::directory) {
                stop("cannot delete the FILE_ID.DIZ left in " + *node_dir_ +
                     " from an earlier run: " + path + " is a directory");
            }
            system_.remove(path);
        }
    } catch (const SystemFailure& failure) {
        stop("cannot delete the work files left in " + *node_dir_ +
             " from an earlier run: " + failure.what());
    }
}

// Takes the drop file from the first source there is: the kept set on a retry, the file
// QUILLBOX_DOOR_SYS names, or the node's own DOOR.SYS. The first two are remembered in
// drop_file_copy_, which put_work_files_in_place writes into the node. The kept set may lack a
// DOOR.SYS, and a retry then falls back to the other two.
void FirstStage::read_drop_file() {
    std::string bytes;
    std::string shown;
    const std::optional<std::string> board_copy = system_.variable("QUILLBOX_DOOR_SYS");
    std::optional<std::string> kept = kept_ ? kept_->kept(KeptSet::door_sys) : std::nullopt;
    try {
        if (kept) {
            shown = system_.join(kept_->directory(), KeptSet::door_sys);
            bytes = std::move(*kept);
            drop_file_copy_ = bytes;
        } else if (board_copy && !board_copy->empty()) {
            shown = *board_copy;
            if (system_.facts(shown).kind != EntryKind::regular) {
                stop("QUILLBOX_DOOR_SYS=" + shown + " is not a readable regular file");
            }
            // Line ends are changed in this copy only. The node's own file, below, is judged as it
            // lies, because QuillBox will read it that way.
            bytes = with_dos_line_ends(system_.read(shown, largest_drop_file));
            drop_file_copy_ = bytes;
        } else {
            const std::optional<std::string> found = find_dos_name(system_, *node_dir_, "DOOR.SYS");
            if (!found) {
                stop("no DOOR.SYS in " + *node_dir_,
                     {"the board writes DOOR.SYS into the node work directory before it runs "
                      "the first stage, or QUILLBOX_DOOR_SYS names where it writes it"});
            }
            shown = *found;
            if (system_.facts(shown).kind != EntryKind::regular) {
                stop(shown + " is not a readable regular file");
            }
            bytes = system_.read(shown, largest_drop_file);
        }
    } catch (const SystemFailure& failure) {
        stop(shown + " is not a readable regular file: " + failure.what());
    }
    DropFileVerdict verdict = judge_drop_file(bytes, shown, system_.refused_in_caller_names());
    if (verdict.refusal) {
        throw Stop{std::move(*verdict.refusal)};
    }
    // Without a refusal there is a drop file, since judge_drop_file fills one or the other; the
    // caller name can be read from it directly.
    drop_file_ = std::move(verdict.drop_file);
    entry_.caller = drop_file_->caller_name();
}

void FirstStage::check_desc_sdi() {
    // No DESC.SDI is no reason to stop: desc_sdi_ stays empty, and a FILE_ID.DIZ from the upload
    // can still describe it. With neither, QuillBox ends with code 1, which outcome_of reports.
    const std::optional<std::string> found = find_dos_name(system_, *node_dir_, "DESC.SDI");
    std::string shown;
    if (kept_) {
        // clear_earlier_files has already removed what was known to be left over, so a DESC.SDI
        // still here is another upload's. Going on would overwrite it with the kept one.
        if (found) {
            stop(*found + " is in the node: it belongs to another upload",
                 {"retry when the node is idle"});
        }
        desc_sdi_ = kept_->kept(KeptSet::desc_sdi);
        shown = system_.join(kept_->directory(), KeptSet::desc_sdi);
    } else if (found) {
        shown = *found;
        try {
            if (system_.facts(shown).kind != EntryKind::regular) {
                stop(shown + " is not a regular file");
            }
            desc_sdi_ = system_.read(shown, largest_desc_sdi);
        } catch (const SystemFailure& failure) {
            stop(shown + " cannot be read: " + failure.what());
        }
    }
    // A kept DESC.SDI is the board's as it was kept, so a retry is held to the same rule.
    if (desc_sdi_ && has_unix_line_ends(*desc_sdi_)) {
        stop(shown + " has Unix line ends (LF without CR)",
             {"QuillBox would list the LF bytes as part of the description",
              "have the board write DESC.SDI with DOS line ends (CR LF); the first stage does "
              "not change it"});
    }
}

void FirstStage::check_interpreter() {
    // The value checked here is the one run_quillbox passes on, so QuillBox starts the interpreter
    // that was found fit.
    comspec_ = system_.variable("COMSPEC").value_or("");
    if (comspec_.empty()) {
        stop("COMSPEC is not set", {"QuillBox starts it to run the second stage"});
    }
    if (const std::optional<std::string> unfit = system_.unfit_interpreter(comspec_)) {
        stop(*unfit, {"QuillBox starts COMSPEC directly with /C and the command text"});
    }
}

void FirstStage::find_quillbox() {
    const std::optional<std::string> setting = system_.variable("QUILLBOX");
    const std::string name(system_.quillbox_program_name());
    if (setting && !setting->empty()) {
        quillbox_ = *setting;
        const EntryKind kind = system_.facts(quillbox_).kind;
        // A link is accepted like a regular file. It is reported as a link and not followed here,
        // so its target first counts when run_quillbox starts the program.
        if (kind != EntryKind::regular && kind != EntryKind::link) {
            stop("QUILLBOX=" + quillbox_ + " is not an executable program");
        }
        return;
    }
    quillbox_ = system_.join(system_.program_directory(), name);
    const EntryKind kind = system_.facts(quillbox_).kind;
    if (kind != EntryKind::regular && kind != EntryKind::link) {
        stop("QuillBox is not installed: no " + name + " next to " + system_.program_directory(),
             {"install it, or set QUILLBOX to the program"});
    }
}

void FirstStage::find_upload() {
    UploadLocation location;
    try {
        location = locate_upload(system_, dos_path_);
    } catch (const SystemFailure& failure) {
        stop(std::string("cannot find the upload ") + dos_path_ + ": " + failure.what());
    }
    // A host path given by the board is only compared and never used in place of the located one.
    // The comparison is by file identity and not by text, so two spellings of the same file agree.
    // It cannot stand in for a DOS path that leads nowhere either: that stops the run just below.
    if (!given_host_path_.empty()) {
        const EntryFacts given = system_.facts(given_host_path_);
        if (given.kind != EntryKind::regular) {
            stop("the upload " + given_host_path_ + " is not a readable file");
        }
        if (location.host_path && system_.facts(*location.host_path).identity != given.identity) {
            stop("the upload's host path " + given_host_path_ + " is not the file " + dos_path_ +
                     " names, " + *location.host_path,
                 {"give the board's DOS path and host path of the same upload"});
        }
    }
    if (!location.host_path) {
        stop("the upload " + dos_path_ + " is not there: " + location.missing);
    }
    // More than a log field: take_file_id opens the upload by this path.
    entry_.host = *location.host_path;
}

void FirstStage::read_master_file_area_list() {
    const std::optional<std::string> setting = system_.variable("QUILLBOX_FILEAREA");
    if (!setting || setting->empty()) {
        // Without a master list the node must bring its own FILEAREA.DAT; only its presence is
        // checked, and it is left as it is.
        if (!find_dos_name(system_, *node_dir_, "FILEAREA.DAT")) {
            stop("no FILEAREA.DAT in " + *node_dir_ + ", and QUILLBOX_FILEAREA is not set",
                 {"set QUILLBOX_FILEAREA to the board's master FILEAREA.DAT: QuillBox deletes the "
                  "node's copy",
                  "at the end of every run, and the first stage puts a fresh one there before "
                  "each run"});
        }
        return;
    }
    const std::string& master = *setting;
    try {
        if (system_.facts(master).kind == EntryKind::regular) {
            master_list_ = system_.read(master, largest_file_area_list);
        }
    } catch (const SystemFailure&) {
    }
    // A failed read and an entry that is no regular file both leave the list unset, so one message
    // covers them.
    if (!master_list_) {
        stop("QUILLBOX_FILEAREA=" + master + " is not a readable file");
    }
    // A file of 606 bytes holds two records and passes, one of 600 does not. The empty file needs
    // a test of its own, because 0 is a multiple of 303 too.
    if (master_list_->empty() || master_list_->size() % record_size != 0 ||
        master_list_->size() > largest_file_area_list) {
        stop("QUILLBOX_FILEAREA=" + master + " is " + std::to_string(master_list_->size()) +
                 " bytes, not a whole number of " + std::to_string(record_size) + "-byte records",
             {"it must be the board's FILEAREA.DAT; make-filearea makes one from a list of area "
              "directories"});
    }
}

std::string FirstStage::node_path(std::string_view name) const {
    return system_.join(*node_dir_, name);
}

// Writes over a file that is there in another letter case, so that no second one appears beside
// it. on_stop deletes whatever is listed in placed_, so only files this run may take away again
// belong here; DOOR.SYS goes another way, through door_sys_before_.
void FirstStage::place(std::string_view name, std::string_view bytes) {
    const std::string path = find_dos_name(system_, *node_dir_, name).value_or(node_path(name));
    system_.write(path, bytes);
    placed_.push_back(path);
}

void FirstStage::keep_what_a_retry_needs() {
    try {
        // A retry's set already holds the upload's paths and its DESC.SDI, if it had one, so only
        // a first run fills these in.
        if (!kept_) {
            kept_ = KeptSet::make(system_, kept_root_,
                                  KeptUpload{dos_path_, node_id_,
                                             std::string(log_word(FileIdOutcome::not_looked_for))});
            entry_.kept = kept_->directory();
            if (desc_sdi_) {
                kept_->keep(KeptSet::desc_sdi, *desc_sdi_);
            }
        }
        // Written on a retry as well, because a set that on_stop made before the drop file was
        // accepted has no DOOR.SYS yet.
        kept_->keep(KeptSet::door_sys, drop_file_->first_lines());
        // The set of a retry may still hold the report of its earlier run, which outcome_of would
        // take for the result of this one.
        system_.remove(kept_->report_path());
    } catch (const SystemFailure& failure) {
        stop("cannot keep what a retry needs: " + std::string(failure.what()),
             {"QUILLBOX_KEPT names the directory of the kept sets"});
    }
}

void FirstStage::put_work_files_in_place() {
    try {
        if (master_list_) {
            // Every spelling goes first, so that the fresh list is the only FILEAREA.DAT QuillBox
            // can find in the node.
            for (const std::string& path : all_spellings(system_, *node_dir_, "FILEAREA.DAT")) {
                system_.remove(path);
            }
            place("FILEAREA.DAT", *master_list_);
        }
        // On a first run the DESC.SDI that was read is the one lying in the node, so there is
        // nothing to write. That also keeps the board's file out of placed_, and on_stop moves it
        // into the kept set instead of just deleting it.
        if (retry_ && desc_sdi_) {
            place("DESC.SDI", *desc_sdi_);
        }
        take_file_id();
        if (drop_file_copy_) {
            const std::optional<std::string> found = find_dos_name(system_, *node_dir_, "DOOR.SYS");
            const std::string path = found.value_or(node_path("DOOR.SYS"));
            std::optional<std::string> before;
            if (found && system_.facts(*found).kind == EntryKind::regular) {
                before = system_.read(*found, largest_drop_file);
            }
            // Remembered before the write, so that a write that fails halfway can be undone too.
            // An empty `before` tells put_drop_file_back to remove the file and not to restore
            // one.
            door_sys_before_.emplace(path, std::move(before));
            system_.write(path, *drop_file_copy_);
        }
    } catch (const SystemFailure& failure) {
        stop("cannot put the work files into " + *node_dir_ + ": " + failure.what());
    }
}

void FirstStage::take_file_id() {
    // The word in the kept set tells whether the archive was searched already. If so, a retry
    // reuses that result, with the kept FILE_ID.DIZ if there is one, and does not open the upload.
    // A set made by on_stop says that nothing was looked for, so its retry does the search.
    const std::string looked_for = kept_->upload().file_id;
    if (looked_for != log_word(FileIdOutcome::not_looked_for)) {
        entry_.file_id = looked_for;
        if (std::optional<std::string> kept = kept_->kept(KeptSet::file_id_diz)) {
            place("FILE_ID.DIZ", *kept);
        }
        return;
    }
    // An archive that makes no sense is an outcome like others, and the run goes on without a
    // FILE_ID.DIZ. A SystemFailure during the search is different: it passes to
    // put_work_files_in_place and stops the run, with the kept word unchanged, so that a retry
    // searches again.
    const FileIdChoice choice =
        choose_file_id(system_.read_archive(entry_.host, &is_file_id_member, largest_file_id));
    switch (choice.outcome) {
        case FileIdOutcome::unreadable:
            note("the upload " + entry_.host +
                 " is no archive that can be read: no FILE_ID.DIZ taken");
            break;
        case FileIdOutcome::none:
            note("the upload holds no FILE_ID.DIZ");
            break;
        case FileIdOutcome::not_regular:
            note("FILE_ID.DIZ in the upload is not a regular file: not taken");
            break;
        case FileIdOutcome::too_large:
            note("FILE_ID.DIZ in the upload is larger than " + std::to_string(largest_file_id) +
                 " bytes: not taken");
            break;
        // An outcome not named above counts as a file taken, so a new one that brings no bytes
        // needs a case of its own.
        default:
            place("FILE_ID.DIZ", choice.bytes);
            kept_->keep(KeptSet::file_id_diz, choice.bytes);
            break;
    }
    entry_.file_id = std::string(log_word(choice.outcome));
    // Recorded after the bytes are kept. The other way round, a failure in between would leave a
    // set that claims a FILE_ID.DIZ it does not hold.
    kept_->record_file_id(entry_.file_id);
}

// An unset or empty variable gives the default; a value that is there but malformed stops the run,
// so that a typing error does not quietly become the default.
std::chrono::seconds FirstStage::seconds_setting(const char* name, std::chrono::seconds otherwise) {
    const std::optional<std::string> setting = system_.variable(name);
    if (!setting || setting->empty()) {
        return otherwise;
    }
    const std::optional<std::chrono::seconds> seconds = parse_seconds(*setting);
    if (!seconds) {
        stop(std::string(name) + "=" + *setting + " is not a number of seconds");
    }
    return *seconds;
}

// Recorded before the run, so that a run the share or the system fails in the middle of still
// leaves the next run on the node knowing these files for this upload's.
void FirstStage::record_work_files() {
    std::vector<LeftFile> files;
    try {
        for (const std::string_view name : work_files) {
            for (const std::string& path : all_spellings(system_, *node_dir_, name)) {
                // all_spellings gives full paths, and the name starts after the directory and one
                // separator: at index 21 for a directory path of 20 characters. A file that yields
                // no fingerprint is left out of the record.
                if (std::optional<LeftFile> file =
                        fingerprint(system_, *node_dir_, path.substr(node_dir_->size() + 1))) {
                    files.push_back(std::move(*file));
                }
            }
        }
        system_.write(left_record_, format_left_files(files));
    } catch (const SystemFailure& failure) {
        stop("cannot record this upload's work files: " + std::string(failure.what()));
    }
}

// An empty result means that the time limit ran out. A SystemFailure becomes a stop, so run
// reports it as QuillBox not run and on_stop takes the placed files out again.
std::optional<int> FirstStage::run_quillbox() {
    ProgramStart start{quillbox_, {dos_path_}, system_.drive_variables(drive_)};
    start.variables.emplace_back("COMSPEC", comspec_);
    // Exit code 0 from QuillBox does not say how the second stage ended, so the path for its
    // report goes along in the environment; outcome_of reads the file there after the run.
    start.variables.emplace_back(board::second_stage_status_variable, kept_->report_path());
    try {
        return system_.run_within(start, time_limit_);
    } catch (const SystemFailure& failure) {
        stop(failure.what());
    }
}

void FirstStage::put_drop_file_back() {
    // Nothing to do when the node's own DOOR.SYS was used. The reset at the end makes a further
    // call do nothing as well.
    if (!door_sys_before_) {
        return;
    }
    const auto& [path, before] = *door_sys_before_;
    try {
        if (before) {
            system_.write(path, *before);
        } else {
            system_.remove(path);
        }
    } catch (const SystemFailure& failure) {
        // Only noted, so that the outcome of the run still reaches the log line.
        note("cannot put the node's DOOR.SYS back as it was: " + std::string(failure.what()));
    }
    door_sys_before_.reset();
}

// What QuillBox could not delete goes now; what cannot go either is recorded, so that the next
// run on this node knows it for a file left from this one.
void FirstStage::clear_node() {
    std::vector<LeftFile> left;
    bool listed_whole = true;
    for (const std::string_view name : work_files) {
        std::vector<std::string> spellings;
        try {
            spellings = all_spellings(system_, *node_dir_, name);
        } catch (const SystemFailure& failure) {
            note(failure.what());
            // Replaces the names gathered so far: once the directory cannot be listed, any of the
            // work files may still be there, and a partial list would say too little.
            left_in_node_.assign({"perhaps any work file (the node cannot be listed)"});
            listed_whole = false;
            break;
        }
        for (const std::string& path : spellings) {
            const std::string entry_name = path.substr(node_dir_->size() + 1);
            try {
                system_.remove(path);
            } catch (const SystemFailure& failure) {
                note(failure.what());
                left_in_node_.push_back(entry_name);
                // The file needs a fingerprint to go into the new record. When even that fails,
                // the new record would have a gap, and the one written before the run is kept in
                // its place.
                try {
                    if (std::optional<LeftFile> file =
                            fingerprint(system_, *node_dir_, entry_name)) {
                        left.push_back(std::move(*file));
                    }
                } catch (const SystemFailure&) {
                    listed_whole = false;
                }
            }
        }
    }
    // What could not be told apart stays as recorded before the run.
    if (!listed_whole) {
        return;
    }
    try {
        // With nothing left, the record made before the run goes too, so that the next run has
        // nothing to compare against.
        if (left.empty()) {
            system_.remove(left_record_);
        } else {
            system_.write(left_record_, format_left_files(left));
        }
    } catch (const SystemFailure& failure) {
        note("cannot record the files left in the node: " + std::string(failure.what()));
    }
}

// Codes other than 0 are passed on unchanged as the exit code of the stage. Code 0 only says that
// QuillBox got to its end; whether the upload was listed is decided by the report, in the order:
// none there, failed, listed already.
int FirstStage::outcome_of(int quillbox_status) {
    switch (quillbox_status) {
        case 0:
            break;
        case 1:
            return finish(1,
                          "not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node");
        case 2:
            return finish(2,
                          "not listed: QuillBox stopped on a setup problem (its message is above)");
        case 255:
            return finish(255,
                          "not listed: QuillBox failed (its message is above; the number after "
                          "'line' is its stage)");
        default:
            return finish(quillbox_status, "not listed: QuillBox ended with exit code " +
                                               std::to_string(quillbox_status));
    }
    std::optional<board::SecondStageReport> report;
    try {
        // A report that is missing, is no regular file or cannot be read or understood leaves
        // `report` empty and counts as none.
        if (system_.facts(kept_->report_path()).kind == EntryKind::regular) {
            report = board::parse_report(system_.read(kept_->report_path(), 1024));
        }
    } catch (const SystemFailure& failure) {
        note(failure.what());
    }
    if (!report) {
        note("QuillBox ran COMSPEC=" + comspec_ + ", but no second stage reported back");
        note(
            "  the second stage must report through the stages program, or COMSPEC write its exit "
            "status to $" +
            std::string(board::second_stage_status_variable));
        return finish(not_listed_after_run, "not listed: the second stage did not report back");
    }
    // Taken over before the status is looked at, so that the log line names the area of a failed
    // second stage too.
    if (report->area != "-") {
        entry_.area = report->area;
    }
    if (report->status != 0) {
        return finish(not_listed_after_run, "not listed: the second stage failed with exit code " +
                                                std::to_string(report->status) +
                                                " (its message is above)");
    }
    if (report->already_listed) {
        return finish(not_listed_after_run,
                      "not listed: already listed, the file list holds this file name already");
    }
    try {
        // Reached only when the upload was listed; on all other ways out the set stays for a
        // retry. The dash is set after the discard succeeded, and it is what keeps finish from
        // offering a retry.
        kept_->discard();
        entry_.kept = "-";
    } catch (const SystemFailure& failure) {
        note("cannot remove the kept set of a listed upload: " + std::string(failure.what()));
    }
    return finish(0, "listed: the second stage took the upload");
}

// Nothing of this upload stays in the node for the next one: what this run put there goes, and
// the board's DESC.SDI moves into the kept set, for a retry.
void FirstStage::on_stop(const Refusal& refusal) {
    system_.print_error(name_ + ": " + refusal.reason + "\n");
    for (const std::string& hint : refusal.hints) {
        system_.print_error(name_ + ":   " + hint + "\n");
    }
    // Without the lock another run may be using the node, so nothing in it is touched, not even to
    // save a DESC.SDI.
    if (!node_lock_) {
        return;
    }
    put_drop_file_back();
    try {
        for (const std::string& path : placed_) {
            system_.remove(path);
        }
        // A retry's description is in its kept set already. A DESC.SDI that is still in the node
        // belongs to another upload, the very case check_desc_sdi stops on, and has to stay there.
        if (retry_) {
            return;
        }
        const std::optional<std::string> found = find_dos_name(system_, *node_dir_, "DESC.SDI");
        if (!found || system_.facts(*found).kind != EntryKind::regular) {
            return;
        }
        // The run stopped before keep_what_a_retry_needs, so the set is made now, but only because
        // there is a description to save.
        if (!kept_) {
            kept_ = KeptSet::make(system_, kept_root_,
                                  KeptUpload{dos_path_, node_id_,
                                             std::string(log_word(FileIdOutcome::not_looked_for))});
            entry_.kept = kept_->directory();
        }
        kept_->keep(KeptSet::desc_sdi, system_.read(*found, largest_desc_sdi));
        // Missing when the stop came before the drop file was accepted; the retry then reads the
        // board's again.
        if (drop_file_) {
            kept_->keep(KeptSet::door_sys, drop_file_->first_lines());
        }
        // Comes after the copy was kept, so that a failure on the way leaves the description in
        // the node and does not lose it.
        system_.remove(*found);
    } catch (const SystemFailure& failure) {
        note("cannot take this upload's files out of the node: " + std::string(failure.what()));
    }
}

void FirstStage::note(std::string_view text) {
    system_.print_error(name_ + ": " + std::string(text) + "\n");
}

int FirstStage::finish(int exit_code, std::string meaning) {
    if (!left_in_node_.empty()) {
        meaning += "; left in the node:";
        for (const std::string& name : left_in_node_) {
            meaning += " " + name;
        }
    }
    // Testing kept_ alone is not enough, since it still has a value after a discard; the dash in
    // the log entry marks that case.
    if (kept_ && entry_.kept != "-") {
        meaning += "; to list it again: " + std::string(system_.first_stage_command()) + " " +
                   std::string(system_.retry_option()) + " " + kept_->directory();
    }
    entry_.time = system_.local_time();
    entry_.exit_code = exit_code;
    entry_.meaning = std::move(meaning);
    const std::string line = format_log_line(entry_);
    system_.print_error(name_ + ": " + line + "\n");
    // The line has gone to standard error by now. A lock that times out is turned into a
    // SystemFailure to share the one message, and neither failure changes the exit code, which
    // stands for the upload and not for the log.
    if (log_path_) {
        try {
            const std::unique_ptr<LockedFile> log = system_.lock(*log_path_, log_lock_wait);
            if (!log) {
                throw SystemFailure("it stayed locked");
            }
            log->append(line + std::string(system_.text_line_end()));
        } catch (const SystemFailure&) {
            system_.print_error(name_ + ": could not write to QUILLBOX_LOG=" + *log_path_ + "\n");
        }
    }
    return exit_code;
}

}  // namespace

int run_first_stage(System& system, const std::vector<std::string>& arguments) {
    // The object is a temporary, so the node's lock is given up when this statement ends, after
    // the log line was written.
    return FirstStage(system).run(arguments);
}

// Takes the command, the retry option and the program's name from the system, but the defaults 300
// and 1800 and the exit codes are written out in the text: they have to be changed together with
// default_node_wait, default_time_limit and the codes passed to finish.
std::string first_stage_usage(System& system) {
    const std::string command(system.first_stage_command());
    const std::string retry(system.retry_option());
    return "usage: " + command + " DOS-PATH [HOST-PATH-OF-UPLOAD]\n" + "       " + command + " " +
           retry + " KEPT\n" + "       " + command +
           " --help\n"
           "\n"
           "Prepares the node work directory for one upload, runs QuillBox on it and reports the\n"
           "outcome in one log line and the exit code.\n"
           "\n"
           "  DOS-PATH             the upload as FILEAREA.DAT and QuillBox know it, an 8.3 name "
           "with\n"
           "                       backslashes: 'C:\\FILES\\UPLOADS\\NEWGAME.ZIP'\n"
           "  HOST-PATH-OF-UPLOAD  the same file as this system names it; when given it must be\n"
           "                       that very file. FILE_ID.DIZ is taken out of the upload.\n"
           "  " +
           retry + " KEPT" + std::string(retry.size() < 14 ? 14 - retry.size() : 1, ' ') +
           "lists a kept upload again, with the description and caller it was\n"
           "                       kept with; KEPT is the log line's kept= field\n"
           "\n"
           "Environment:\n"
           "  WCNODEID            the node id, letters and digits (required: there is no default "
           "node)\n"
           "  QUILLBOX_DRIVE      the host directory that stands for the board's drive (POSIX; "
           "default /);\n"
           "                      QUILLBOX_DRIVE_<letter> for the drive of uploads on "
           "<letter>:\n"
           "  QUILLBOX_FILEAREA   the board's master FILEAREA.DAT, copied into the node before "
           "every run;\n"
           "                      without it the node must hold a FILEAREA.DAT already\n"
           "  QUILLBOX_DOOR_SYS   the board's drop file, when it is written elsewhere than the "
           "node "
           "or\n"
           "                      with Unix line ends: each run puts a CR LF copy into the node\n"
           "  QUILLBOX_KEPT       the directory of the kept sets (default: QBKEPT beside the node "
           "work\n"
           "                      directories)\n"
           "  QUILLBOX_NODE_WAIT  seconds to wait for another first stage on the same node "
           "(default 300)\n"
           "  QUILLBOX_TIME_LIMIT seconds QuillBox and its second stage may take before they are "
           "stopped\n"
           "                      (default 1800)\n"
           "  QUILLBOX_FILE_LIST  for the sample second stage: the file list each upload is "
           "appended to;\n"
           "                      {AREA} in it stands for the area number\n"
           "  COMSPEC             the interpreter QuillBox starts for the second stage\n"
           "  QUILLBOX            the program (default: " +
           std::string(system.quillbox_program_name()) +
           " next to the stages program)\n"
           "  QUILLBOX_LOG        a file that gets one line per upload (it always goes to standard "
           "error)\n"
           "\n"
           "Exit codes:\n"
           "  0    listed: the second stage took the upload\n"
           "  1    not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node\n"
           "  2    not listed: QuillBox stopped on a setup problem (its message says which)\n"
           "  255  not listed: QuillBox failed (its message names the error and the stage)\n"
           "  3    not listed: the first stage stopped before running QuillBox (its message says "
           "why)\n"
           "  4    not listed: QuillBox ran, but the second stage failed or did not report back\n"
           "       (or found the upload listed already, or the run was stopped at its time limit)\n"
           "\n"
           "Every upload that is not listed is kept for a retry; the log line says how.\n";
}

}  // namespace quillbox::stages
