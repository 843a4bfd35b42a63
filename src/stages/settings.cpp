#include "stages/settings.hpp"

#include "stages/first_stage/first_stage.hpp"

namespace quillbox::stages {

namespace {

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
    {"QUILLBOX_KEPT", "the directory of the kept sets", "QBKEPT beside the node work directories",
     "QBKEPT beside the node work directories"},
    {"QUILLBOX_NODE_WAIT", "seconds to wait for another first stage on the same node", "300",
     "300"},
    // Long enough for a second stage that scans the upload for viruses.
    {"QUILLBOX_TIME_LIMIT",
     "seconds QuillBox and its second stage may take before they are stopped", "1800", "1800"},
    {"QUILLBOX_FILE_LIST",
     "for the sample second stage: the file list each upload is appended to; {AREA} in it "
     "stands for the area number",
     "none; the sample second stage fails without it",
     "\\WC30\\FILELIST\\AREA{AREA}.LST, which QUILBX2.BAT sets"},
    {"COMSPEC", "the interpreter QuillBox starts for the second stage",
     "command-interpreter next to quilbx1.sh", "the system's own cmd.exe"},
    {"QUILLBOX", "QuillBox itself",
     "quillbox next to quilbx1.sh, else the checkout's build/quillbox, else in the bin/ of "
     "the tree quilbx1.sh was installed with, else next to the stages program, else on PATH",
     "QUILLBOX.EXE next to QBSTAGES.EXE"},
    {"QUILLBOX_STAGES", "the stages program the entry points start",
     "quillbox-stages next to quilbx1.sh, else the checkout's build/quillbox-stages, else in "
     "the bin/ of the tree quilbx1.sh was installed with, else on PATH",
     "QBSTAGES.EXE next to the batch files"},
    {"QUILLBOX_BATCH_DIR", "the directory command-interpreter runs quilbx2.sh from",
     "the directory of command-interpreter", std::nullopt},
    {"QUILLBOX_LOG",
     "a file that gets one line per upload, appended under a lock; the line always goes to "
     "standard error",
     "standard error only", "standard error only"},
};

constexpr ExitCode first_stage_codes[] = {
    {0, "listed: the second stage took the upload"},
    {1, "not listed: no FILE_ID.DIZ in the upload and no DESC.SDI in the node"},
    {2, "not listed: QuillBox stopped on a setup problem (its message says which)"},
    {255, "not listed: QuillBox failed (its message names the error and the stage)"},
    {stopped_before_run,
     "not listed: the first stage stopped before running QuillBox (its message says why)"},
    {not_listed_after_run,
     "not listed: QuillBox ran, but the second stage failed or did not report back (or found "
     "the upload listed already, or the run was stopped at its time limit)"},
};

constexpr ExitCode second_stage_codes[] = {
    {0, "the entry is whole in the file list, or stood there already"},
    {1, "the entry could not be listed (no hand-off file, no file list, a failed write)"},
};

constexpr ExitCode make_file_area_codes[] = {
    {0, "FILEAREA.DAT was written"},
    {1,
     "the area list was refused, naming the line, or a file could not be read or written; "
     "FILEAREA.DAT is left as it was"},
    {2, "wrong arguments"},
};

}  // namespace

std::span<const Setting> settings() {
    return all_settings;
}

std::span<const ExitCode> first_stage_exit_codes() {
    return first_stage_codes;
}

std::span<const ExitCode> second_stage_exit_codes() {
    return second_stage_codes;
}

std::span<const ExitCode> make_file_area_exit_codes() {
    return make_file_area_codes;
}

}  // namespace quillbox::stages
