/*
 * Holds, as constant tables, the texts that tell a sysop which settings the stages take and what
 * their commands' exit codes mean. Each accessor at the end hands out one table as a view, with
 * its length taken from the array, so a row added to a table reaches callers with no other change.
 * Nothing here reads the environment or applies a default: a row only describes, and has to be
 * kept in step with what the stages do.
 */
#include "stages/settings.hpp"

#include "stages/first_stage/first_stage.hpp"

namespace quillbox::stages {

namespace {

// The fields go by position: name, meaning, the POSIX default, then the Windows one. The last two
// share a type, so swapped defaults still compile, and a default left off becomes std::nullopt,
// which says that the system lacks the setting: for QUILLBOX_DRIVE, default_on gives "/" on POSIX
// and nothing on Windows. Neighbouring literals are joined with nothing between them, so each
// piece that the text goes on from ends in its own blank. Names with <letter> or <KIND> are
// patterns, which an exact comparison with a variable's name will not match.
constexpr Setting all_settings[] = {
    {"WCNODEID", "the node id, letters and digits",
     "none; the first stage refuses to run without one",
     "none; the first stage refuses to run without one"},
    {"QUILLBOX_DRIVE",
     "the host directory that stands for the board's drive, where \\WC30\\WCWORK lies", "/",
     std::nullopt},
    {"QUILLBOX_DRIVE_<letter>",
     "the host directory of the drive that uploads on <letter>: lie on, for example "
     "QUILLBOX_DRIVE_D",
     "QUILLBOX_DRIVE", std::nullopt},
    {"QUILLBOX_FILEAREA", "the board's master FILEAREA.DAT, copied into the node before every run",
     "the node's own FILEAREA.DAT, which must then be there",
     "the node's own FILEAREA.DAT, which must then be there"},
    {"QUILLBOX_DOOR_SYS",
     "the board's drop file, a DOOR.SYS or a DOOR32.SYS, when it is written elsewhere than the "
     "node or with Unix line ends: each run puts a CR LF copy into the node as its DOOR.SYS",
     "the node's own DOOR.SYS", "the node's own DOOR.SYS"},
    {"QUILLBOX_DIZ_AS_IS",
     "1 to give QuillBox the upload's FILE_ID.DIZ with its bytes as they are, rather than tidied "
     "for the listing",
     "0, tidied", "0, tidied"},
    {"QUILLBOX_KEPT", "the directory of the kept sets", "QBKEPT beside the node work directories",
     "QBKEPT beside the node work directories"},
    {"QUILLBOX_NODE_WAIT", "seconds to wait for another first stage on the same node", "300",
     "300"},
    // Long enough for a second stage that scans the upload for viruses.
    {"QUILLBOX_TIME_LIMIT",
     "seconds the whole first stage may take from its start, looking for FILE_ID.DIZ, QuillBox "
     "and its second stage included, before they are stopped; looking gets at most half of what "
     "is left",
     "1800", "1800"},
    {"QUILLBOX_DECOMPRESS_LIMIT",
     "MiB of data decompressed, all members counted, after which looking through an archive "
     "for FILE_ID.DIZ gives up (file_id=gave-up)",
     "256", "256"},
    {"QUILLBOX_EXTRACT_<KIND>",
     "for an archive of a kind libarchive does not read (<KIND> is ARJ, ARC, ZOO, HA, SQZ, UC2 "
     "or PAK): an extractor's command line as words, blanks inside double quotes, {} standing "
     "for the upload, run with no shell in an empty scratch directory of its own, for example "
     "QUILLBOX_EXTRACT_ARJ=\"arj e -y {} FILE_ID.DIZ\" or \"unar -q -D -o . {} FILE_ID.DIZ\"",
     "none; such an upload is described by DESC.SDI alone",
     "none; such an upload is described by DESC.SDI alone"},
    {"QUILLBOX_FILE_LIST",
     "for the sample second stage: the file list each upload is appended to; {AREA} in it "
     "stands for the area number",
     "none; the sample second stage fails without it",
     "\\WC30\\FILELIST\\AREA{AREA}.LST, which QUILBX2.BAT sets"},
    {"QUILLBOX_SECOND_STAGE_DUMP",
     "for the sample second stage: 1 shows, before the one line it prints per upload, the "
     "arguments it got, one per line, and the hand-off file with ^M for CR and $ for LF",
     "nothing but that one line", "nothing but that one line"},
    {"COMSPEC", "the interpreter QuillBox starts for the second stage",
     "command-interpreter where QuillBox is looked for, and in lib/quillbox of the tree "
     "quilbx1.sh or the stages program was installed with",
     "the system's own cmd.exe"},
    {"QUILLBOX", "QuillBox itself",
     "quillbox next to quilbx1.sh, else next to the stages program, else the checkout's "
     "build/quillbox, else in the bin/ of the tree quilbx1.sh was installed with, else on PATH",
     "QUILLBOX.EXE next to QBSTAGES.EXE"},
    {"QUILLBOX_STAGES", "the stages program the entry points start",
     "quillbox-stages next to quilbx1.sh, else the checkout's build/quillbox-stages, else in "
     "the bin/ of the tree quilbx1.sh was installed with, else on PATH",
     "QBSTAGES.EXE next to the batch files"},
    {"QUILLBOX_BATCH_DIR", "the directory command-interpreter runs quilbx2.sh from",
     "the directory of command-interpreter when it holds quilbx2.sh, else, for one installed in "
     "lib/quillbox, share/quillbox/linux of its tree, else (for a checkout, whose "
     "command-interpreter is built into build/) the directory of quilbx1.sh",
     std::nullopt},
    {"QUILLBOX_LOG",
     "a file that gets one line per upload, appended under a lock; the line always goes to "
     "standard error",
     "standard error only", "standard error only"},
};

// QuillBox's own codes other than 0 come only from what the first stage's checks did not
// foresee, which is a fault of the stages program.
constexpr ExitCode first_stage_codes[] = {
    {0, "listed: the second stage took the upload"},
    {1,
     "not listed: QuillBox found no FILE_ID.DIZ and no DESC.SDI, which the first stage did "
     "not foresee (a fault to report)"},
    {2,
     "not listed: QuillBox stopped on a setup problem the first stage did not foresee (its "
     "message says which; a fault to report)"},
    {255,
     "not listed: QuillBox failed in a way the first stage did not foresee (its message "
     "names the error and the stage)"},
    {stopped_before_run,
     "not listed: the first stage stopped before running QuillBox (its message says why); kept "
     "for a retry once that is mended"},
    {not_listed_after_run,
     "not listed: QuillBox ran, but the second stage failed or did not report back (or the "
     "run was stopped at its time limit); kept for a retry"},
    {upload_refused,
     "refused: no retry can list the upload (a caller name QuillBox refuses or too long for "
     "the second stage's command, a name that is not 8.3, no area for its directory, a drop "
     "file QuillBox cannot read, no description, or listed already); its set is kept apart "
     "from those to retry"},
};

// The same number means different things from one command to another, hence a table for each: 1 is
// an entry that could not be listed here, but a missing description in the first stage's table. An
// entry that already stands in the list counts as success, so running the stage again for it ends
// in 0.
constexpr ExitCode second_stage_codes[] = {
    {0, "the entry is whole in the file list, or stood there already"},
    {1, "the entry could not be listed (no hand-off file, no file list, a failed write)"},
};

// Codes 1 and 2 keep a bad area list or a failed read or write apart from a badly typed command.
// Only the text of 1 promises that the old FILEAREA.DAT is still in place.
constexpr ExitCode make_file_area_codes[] = {
    {0, "FILEAREA.DAT was written"},
    {1,
     "the area list was refused, naming the line, or a file could not be read or written; "
     "FILEAREA.DAT is left as it was"},
    {2, "wrong arguments"},
};

// 0 covers both uses of the command, listing and removing. For a removal it needs every set asked
// for to be gone: with five asked for and one in use by a running stage, the code is 1.
constexpr ExitCode sets_codes[] = {
    {0, "the sets are listed, or every set asked for is removed"},
    {1,
     "a set was not removed (a stage runs on its node now, or it is no set), or the kept sets "
     "could not be read; the message says which"},
    {2, "wrong arguments"},
};

}  // namespace

// Gives the rows of both systems, unfiltered; a caller that shows one system's help has to skip
// those whose default_on is empty for it. The view stays valid for the whole run, as the array and
// its literals have static storage.
std::span<const Setting> settings() {
    return all_settings;
}

// Three rows take their number from named constants and so follow a change to them, while 0, 1, 2
// and 255 are written out. The constants must stay different from those four, or one code would
// have two meanings.
std::span<const ExitCode> first_stage_exit_codes() {
    return first_stage_codes;
}

// The codes of the second stage itself; the first stage reports a failure of it under
// not_listed_after_run, not as this table's 1.
std::span<const ExitCode> second_stage_exit_codes() {
    return second_stage_codes;
}

// Rows come in table order, which here is also rising order of code; a caller should still look
// for the code field rather than use it as an index.
std::span<const ExitCode> make_file_area_exit_codes() {
    return make_file_area_codes;
}

// Like the other views, it points at constants and owns nothing, so a caller may keep it but
// cannot change a row through it.
std::span<const ExitCode> sets_exit_codes() {
    return sets_codes;
}

}  // namespace quillbox::stages
