// Runs the built program as a separate process on a throw-away drive directory and checks
// only what an outsider sees: the console bytes, the exit code, the files left behind and what
// the command interpreter was started with.

#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillbox/blackbox/blackbox_support.hpp"

namespace {

using namespace blackbox;

const std::string usage =
    "QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n";
const std::string no_node_id = "Environment variable WCNODEID must be set.\r\n";
const std::string no_batch = "ERROR: Unable to open QUILBX2.BAT\r\n";
// What clean-up is expected to delete from the node directory. DOOR.SYS is not among them: the
// tests expect it to outlast the run.
const std::vector<std::string> work_files = {"FILE_ID.DIZ", "DESC.SDI", "FILEAREA.DAT",
                                             "QUILLBOX.TMP"};
const std::string upload = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";
// Continuation lines of the hand-off start below the description text: a file name padded to 12
// characters and one blank make 13, as in "GAME1234.ZIP ".
const std::string indent(13, ' ');

// Three bytes for the drive and root, 63 letters and the closing backslash make 67.
const std::string directory_of_67 = "C:\\" + std::string(63, 'A') + "\\";

// The upload directory C:\FILES\UPLOADS\ is area 4: the records before it hold the same text
// with a longer length, the same text one byte short and another directory; area 5 repeats
// area 4. Area 6 holds a 67-byte path behind a length byte that is too large.
std::string standard_area_list() {
    return file_area_record("C:\\FILES\\UPLOADS\\", 30) +
           file_area_record("C:\\FILES\\UPLOADS", 16) + file_area_record("C:\\FILES\\", 9) +
           file_area_record("C:\\FILES\\UPLOADS\\", 17) +
           file_area_record("C:\\FILES\\UPLOADS\\", 17) + file_area_record(directory_of_67, 200);
}

// A throw-away drive with node 3's work directory, a place for the interpreter's records, a
// working directory for the program and a directory outside the drive.
class Sandbox {
  public:
    Sandbox() {
        // This one call makes the drive and each level down to NODE3; the other directories lie
        // beside the drive, directly under the root.
        fs::create_directories(node());
        fs::create_directory(records());
        fs::create_directory(working_directory());
        fs::create_directory(outside());
        // This map is the program's whole environment, so nothing set for the test process leaks
        // in. PATH is there for the commands the recording scripts call, such as cp and grep.
        environment_ = {
            {"PATH", "/usr/bin:/bin"}, {"QUILLBOX_DRIVE", drive().string()}, {"WCNODEID", "3"}};
    }
    const fs::path& root() const { return root_.path(); }
    fs::path drive() const { return root() / "drive"; }
    fs::path node() const { return drive() / "WC30" / "WCWORK" / "NODE3"; }
    fs::path records() const { return root() / "records"; }
    fs::path working_directory() const { return root() / "cwd"; }
    fs::path outside() const { return root() / "outside"; }

    void set(const std::string& name, const std::string& value) { environment_[name] = value; }
    void unset(const std::string& name) { environment_.erase(name); }

    // A shell script that stands in for the interpreter: it writes what it was started as and
    // its arguments, NUL-terminated, and a copy of QUILLBOX.TMP as it found it, all into the
    // records directory. It never evaluates its arguments.
    void install_recorder(const fs::path& where) const {
        // The script's first argument list entry is $0, so the record shows which file was run as
        // well as what it was given. The paths stand between single quotes, so the scratch
        // directory's path may hold blanks but no single quote.
        write_file(where,
                   "#!/bin/sh\n"
                   "printf '%s\\0' \"$0\" \"$@\" > '" +
                       (records() / "arguments").string() +
                       "'\n"
                       "cp '" +
                       (node() / "QUILLBOX.TMP").string() + "' '" +
                       (records() / "QUILLBOX.TMP").string() + "'\n");
        make_executable(where);
    }

    fs::path comspec_recorder() const { return root() / "interpreter.sh"; }

    // The usual upload that goes all the way: area list, drop file, a one-line FILE_ID.DIZ
    // and the recording interpreter as COMSPEC.
    void prepare_upload(const std::string& caller_name = "JOHN DOE") {
        // Tests call this first and then spoil or replace single files, so that each case differs
        // from a working upload in one known way. The defaults lead to area 4 and a one-line
        // hand-off.
        write_file(node() / "FILEAREA.DAT", standard_area_list());
        write_file(node() / "DOOR.SYS", door_sys(caller_name));
        write_file(node() / "FILE_ID.DIZ", "Space Blaster\r\n");
        install_recorder(comspec_recorder());
        set("COMSPEC", comspec_recorder().string());
    }

    // Program name first, then one argument per element, or nothing when the interpreter
    // never ran.
    std::optional<std::vector<std::string>> recorded_start() const {
        // The shell creates this file before it runs printf, so a missing file means that the
        // script did not run.
        const auto bytes = read_file(records() / "arguments");
        if (!bytes) {
            return std::nullopt;
        }
        return split_at_nuls(*bytes);
    }

    // Reads the copy the script made during the run, because the original is expected to be gone
    // once the program has cleaned up. Nothing comes back when there was no file to copy.
    std::optional<std::string> recorded_hand_off() const {
        return read_file(records() / "QUILLBOX.TMP");
    }

    // Searches from the root, not just the drive, so that a stray file is also found in the
    // program's working directory, where a relative "touch PWNED" would put it.
    bool holds_file_named(const std::string& name) const {
        for (const auto& entry : fs::recursive_directory_iterator(root())) {
            if (entry.path().filename() == name) {
                return true;
            }
        }
        return false;
    }

    // Returns only after the program has ended, so the directories can be looked at straight away.
    RunResult run(const std::vector<std::string>& words,
                  Console console = Console::captured) const {
        return finish(start_program(words, environment_, working_directory(), console));
    }

  private:
    // Owns the whole tree: every directory above is removed with the sandbox. It cannot be copied,
    // and so neither can a sandbox.
    ScratchDirectory root_;
    std::map<std::string, std::string> environment_;
};

void put_work_files(const fs::path& directory) {
    for (const auto& name : work_files) {
        write_file(directory / name, "x\r\n");
    }
    // Written with the work files so that a clean-up that deletes too much shows up as a missing
    // name.
    write_file(directory / "DOOR.SYS", door_sys("JOHN DOE"));
}

std::set<std::string> all_node_files() {
    std::set<std::string> names(work_files.begin(), work_files.end());
    names.insert("DOOR.SYS");
    return names;
}

// Without a node id the work directory's name is plain NODE, so that is where clean-up is expected
// to work. The "/?" row without a node id shows that the request for help is answered before the
// missing id is noticed.
TEST(StartUp, UsageAndNodeIdEndTheRunAndCleanTheirNodeDirectory) {
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::optional<std::string> node_id;
        std::string message;
        const char* cleaned_node;
    } cases[] = {
        {"no words", {}, "3", usage, "NODE3"},
        {"only blanks", {"   ", " "}, "3", usage, "NODE3"},
        {"help among the words", {upload, "/?"}, "3", usage, "NODE3"},
        {"help inside a word", {"C:\\UP\\A/?.ZIP"}, "3", usage, "NODE3"},
        {"usage before the node id", {"/?"}, std::nullopt, usage, "NODE"},
        {"node id unset", {upload}, std::nullopt, no_node_id, "NODE"},
        {"node id empty", {upload}, "", no_node_id, "NODE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        // Both candidate directories get the same files, so cleaning the wrong one, or both, fails
        // one of the two comparisons at the end.
        const fs::path bare_node = box.drive() / "WC30" / "WCWORK" / "NODE";
        fs::create_directory(bare_node);
        put_work_files(bare_node);
        put_work_files(box.node());
        if (c.node_id) {
            box.set("WCNODEID", *c.node_id);
        } else {
            box.unset("WCNODEID");
        }
        const RunResult result = box.run(c.words);
        EXPECT_EQ(result.console, c.message + closing);
        EXPECT_EQ(result.exit_code, 2);
        const fs::path cleaned = box.drive() / "WC30" / "WCWORK" / c.cleaned_node;
        // Whichever of the two directories this row does not expect to be cleaned.
        const fs::path untouched = cleaned == bare_node ? box.node() : bare_node;
        EXPECT_EQ(entries_of(cleaned), std::set<std::string>{"DOOR.SYS"});
        EXPECT_EQ(entries_of(untouched), all_node_files());
    }
}

// The node id becomes one name of every work file's path; one that holds a separator fails that
// path, so no work file is opened or deleted anywhere, inside the node directory or above it.
TEST(StartUp, NodeIdHoldingASeparatorNeverReachesAFile) {
    // Resolved by the host, "3/../.." would lead from NODE3 up to WC30, and the second id does the
    // same once its backslashes are turned into slashes. The third names a directory below NODE3
    // that does not exist.
    for (const std::string node_id : {"3/../..", "3\\..\\..", "3/x"}) {
        SCOPED_TRACE(node_id);
        Sandbox box;
        box.prepare_upload();
        const fs::path wcwork = box.drive() / "WC30" / "WCWORK";
        // Files with the work files' names are planted at each level such an id could reach:
        // NODE3, WCWORK and WC30. This also replaces the area list written by prepare_upload,
        // which the run is not expected to open.
        put_work_files(box.node());
        put_work_files(wcwork);
        put_work_files(wcwork.parent_path());
        box.set("WCNODEID", node_id);

        const RunResult result = box.run({upload});

        // The message repeats the id as it was given, although the path made from it is refused.
        EXPECT_EQ(result.console, "ERROR: Unable to open \\WC30\\WCWORK\\NODE" + node_id +
                                      "\\FILEAREA.DAT\r\n" + closing);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(entries_of(box.node()), all_node_files());
        // Each upper level also lists the directory below it: NODE3 inside WCWORK, then WCWORK
        // inside WC30.
        std::set<std::string> above = all_node_files();
        above.insert("NODE3");
        EXPECT_EQ(entries_of(wcwork), above);
        above = all_node_files();
        above.insert("WCWORK");
        EXPECT_EQ(entries_of(wcwork.parent_path()), above);
        EXPECT_FALSE(box.recorded_start());
    }
}

TEST(CleanUp, DeletesWhatItMayAndNothingElse) {
    enum class Kind { regular, read_only, directory, dangling_link };
    const struct {
        const char* name;
        std::map<std::string, Kind> files;
        std::set<std::string> remaining;
    } cases[] = {
        {"nothing to delete", {}, {}},
        {"names in lower case",
         {{"file_id.diz", Kind::regular},
          {"desc.sdi", Kind::regular},
          {"filearea.dat", Kind::regular},
          {"quillbox.tmp", Kind::regular}},
         {}},
        {"read-only FILE_ID.DIZ stays",
         {{"FILE_ID.DIZ", Kind::read_only},
          {"DESC.SDI", Kind::regular},
          {"FILEAREA.DAT", Kind::regular},
          {"QUILLBOX.TMP", Kind::regular}},
         {"FILE_ID.DIZ"}},
        {"directory named DESC.SDI stays",
         {{"FILE_ID.DIZ", Kind::regular},
          {"DESC.SDI", Kind::directory},
          {"FILEAREA.DAT", Kind::regular},
          {"QUILLBOX.TMP", Kind::regular}},
         {"DESC.SDI"}},
        {"dangling links go",
         {{"FILE_ID.DIZ", Kind::regular},
          {"DESC.SDI", Kind::regular},
          {"FILEAREA.DAT", Kind::dangling_link},
          {"QUILLBOX.TMP", Kind::dangling_link}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        write_file(box.node() / "DOOR.SYS", door_sys("JOHN DOE"));
        for (const auto& [name, kind] : c.files) {
            const fs::path path = box.node() / name;
            switch (kind) {
                case Kind::regular:
                    write_file(path, "x\r\n");
                    break;
                // On the host, deleting a file depends on the permissions of its directory, not on
                // its own. A plain unlink would remove this one, so the program has to notice the
                // read-only mode itself.
                case Kind::read_only:
                    write_file(path, "x\r\n");
                    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read |
                                              fs::perms::others_read);
                    break;
                case Kind::directory:
                    fs::create_directory(path);
                    break;
                // The link's target does not exist, so a check that follows links would take the
                // file for absent and leave the link behind.
                case Kind::dangling_link:
                    fs::create_symlink(box.outside() / name, path);
                    break;
            }
        }
        // A run without words ends with the usage text and then cleans up, so nothing but the
        // deletion is under test here.
        const RunResult result = box.run({});
        EXPECT_EQ(result.console, usage + closing);
        EXPECT_EQ(result.exit_code, 2);
        // Names are compared as the host spells them, so in the lower-case row an empty set means
        // that the files were found whatever their case.
        std::set<std::string> remaining = c.remaining;
        remaining.insert("DOOR.SYS");
        EXPECT_EQ(entries_of(box.node()), remaining);
        EXPECT_TRUE(entries_of(box.outside()).empty());
    }
}

TEST(FileAreaSearch, ReportsAMissingAreaWithinEightyColumns) {
    // "No area for path " takes 17 columns and " found" 6. With 57 bytes between them the line is
    // exactly 80 long; with 58 it would be 81, so " found" moves down. A directory of 63 bytes
    // still ends at column 80, while one of 64 would end at 81 and moves down whole.
    const std::string dir57 = "C:\\" + std::string(53, 'A') + "\\";
    const std::string dir58 = "C:\\" + std::string(54, 'A') + "\\";
    const std::string dir63 = "C:\\" + std::string(59, 'A') + "\\";
    const std::string dir64 = "C:\\" + std::string(60, 'A') + "\\";
    // In the CR row the "/?" behind the CR has to be ignored, or the usage text would come
    // instead. In the last row the final 12 characters, FILENAME.ZIP, are taken as the name, so
    // LONG stays with the directory.
    const struct {
        const char* name;
        std::vector<std::string> words;
        std::string report;
    } cases[] = {
        {"57-byte directory fills the line",
         {dir57 + "N.ZIP"},
         "No area for path " + dir57 + " found\r\n"},
        {"58-byte directory pushes found down",
         {dir58 + "N.ZIP"},
         "No area for path " + dir58 + "\r\n found\r\n"},
        {"63-byte directory ends at column 80",
         {dir63 + "N.ZIP"},
         "No area for path " + dir63 + "\r\n found\r\n"},
        {"64-byte directory starts the second line",
         {dir64 + "N.ZIP"},
         "No area for path \r\n" + dir64 + " found\r\n"},
        {"words joined, blanks skipped, upper-cased",
         {"  c:\\my", "files\\n.zip"},
         "No area for path C:\\MY FILES\\ found\r\n"},
        {"cut at the first CR", {"c:\\up\\n.zip\r/?"}, "No area for path C:\\UP\\ found\r\n"},
        {"file name taken from the last 12 characters",
         {"C:\\UP\\LONGFILENAME.ZIP"},
         "No area for path C:\\UP\\LONG found\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        const RunResult result = box.run(c.words);
        EXPECT_EQ(result.console, c.report + closing);
        EXPECT_EQ(result.exit_code, 2);
        // The missing area ends the run early, but clean-up still takes place and leaves only the
        // drop file.
        EXPECT_EQ(entries_of(box.node()), std::set<std::string>{"DOOR.SYS"});
        EXPECT_FALSE(box.recorded_start());
    }
}

// The no_batch message answers both a command that is refused and an interpreter that cannot be
// started. The command refused for its length is "QUILBX2 4 X ", 12 characters, and a name of 113,
// together 125; the full run with a name of 112 shows that 124 still pass.
TEST(EarlyEnd, ReportsAndNeverStartsTheInterpreter) {
    const struct {
        const char* name;
        // Changes the complete upload just before the run. A plain function pointer is enough
        // because none of the lambdas captures anything.
        void (*arrange)(Sandbox&);
        std::string report;
        int exit_code;
        std::set<std::string> remaining;
    } cases[] = {
        {"no FILEAREA.DAT",
         [](Sandbox& box) { fs::remove(box.node() / "FILEAREA.DAT"); },
         "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\FILEAREA.DAT\r\n",
         2,
         {"DOOR.SYS"}},
        {"no DOOR.SYS",
         [](Sandbox& box) { fs::remove(box.node() / "DOOR.SYS"); },
         "ERROR: Unable to open \\WC30\\WCWORK\\NODE3\\DOOR.SYS\r\n",
         2,
         {}},
        {"DOOR.SYS of nine lines",
         [](Sandbox& box) {
             write_file(box.node() / "DOOR.SYS", door_sys_lines(first_nine_door_lines, "\r\n"));
         },
         "Error 62 (Input past end of file) in line 210 \r\n",
         255,
         {"DOOR.SYS"}},
        {"DOOR.SYS ended by 0x1A before line 10",
         [](Sandbox& box) {
             // The caller name does follow, but behind the 0x1A byte, which counts as the end of
             // the file. A reader that went past it would find a tenth line and carry on.
             write_file(box.node() / "DOOR.SYS",
                        door_sys_lines(first_nine_door_lines, "\r\n") + "\x1A" + "JOHN DOE\r\n");
         },
         "Error 62 (Input past end of file) in line 210 \r\n",
         255,
         {"DOOR.SYS"}},
        {"no description file",
         [](Sandbox& box) { fs::remove(box.node() / "FILE_ID.DIZ"); },
         "Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n",
         1,
         {"DOOR.SYS"}},
        {"pipe in the caller name",
         [](Sandbox& box) { write_file(box.node() / "DOOR.SYS", door_sys("a | touch PWNED")); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"redirection in the caller name",
         [](Sandbox& box) { write_file(box.node() / "DOOR.SYS", door_sys("a > PWNED")); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"input redirection in the caller name",
         [](Sandbox& box) { write_file(box.node() / "DOOR.SYS", door_sys("a < PWNED")); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"command of 125 characters",
         [](Sandbox& box) { write_file(box.node() / "DOOR.SYS", door_sys(std::string(113, 'N'))); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"COMSPEC names a missing file",
         [](Sandbox& box) { box.set("COMSPEC", (box.root() / "missing.sh").string()); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"COMSPEC names a file that may not be run",
         [](Sandbox& box) {
             // Takes away every execute permission, so the file exists but cannot be started.
             fs::permissions(box.comspec_recorder(),
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"no COMSPEC and no COMMAND.COM",
         [](Sandbox& box) { box.unset("COMSPEC"); },
         no_batch,
         2,
         {"DOOR.SYS"}},
        {"QUILLBOX.TMP a link out of the node directory",
         [](Sandbox& box) {
             // The target does not exist. Writing through the link would create it outside the
             // drive, which the check for an empty outside directory would catch.
             fs::create_symlink(box.outside() / "target", box.node() / "QUILLBOX.TMP");
         },
         "Error 75 (Path/File access error) in line 500 \r\n",
         255,
         {"DOOR.SYS"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        c.arrange(box);
        const RunResult result = box.run({upload});
        EXPECT_EQ(result.console, c.report + closing);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(entries_of(box.node()), c.remaining);
        EXPECT_FALSE(box.recorded_start());
        // The names with a pipe or a redirection would create this file if a shell ever got to
        // interpret them.
        EXPECT_FALSE(box.holds_file_named("PWNED"));
        EXPECT_TRUE(fs::is_empty(box.outside()));
    }
}

TEST(FullRun, HandsTheDescriptionToTheSecondStage) {
    // Only the first 60 bytes of the first line and 72 of a later one are to survive; "cut" marks
    // what has to disappear.
    const std::string long_first = std::string(60, 'F') + "cut";
    const std::string long_second = std::string(72, 'S') + "cut";
    std::string fifteen_lines = long_first + "\r\n" + long_second + "\r\n";
    std::string fifteen_hand_off =
        "NEWGAME.ZIP  " + std::string(60, 'F') + "\r\n" + indent + std::string(72, 'S') + "\r\n";
    for (int line = 3; line <= 16; ++line) {
        fifteen_lines += "Line " + std::to_string(line) + "\r\n";
        if (line <= 15) {
            fifteen_hand_off += indent + "Line " + std::to_string(line) + "\r\n";
        }
    }
    // From DESC.SDI only the first line is used, so "Never used" must not turn up. The command
    // holds the area number, then /E when the hand-off has several lines and X when it has at most
    // one, then the caller name. An empty description leaves the bare file name, without padding
    // or line end.
    const struct {
        const char* name;
        std::string upload_path;
        std::optional<std::string> desc_sdi;
        std::optional<std::string> file_id;
        std::string door_line_end;
        bool through_comspec;
        std::string hand_off;
        std::string command;
    } cases[] = {
        {"different first lines get a separator", upload, "Space Blaster deluxe\r\nNever used\r\n",
         "SPACE BLASTER 2.0\r\nShoot everything\r\n", "\r\n", true,
         "NEWGAME.ZIP  Space Blaster deluxe\r\n" + indent + "---\r\n" + indent +
             "SPACE BLASTER 2.0\r\n" + indent + "Shoot everything\r\n",
         "QUILBX2 4 /E JOHN DOE"},
        {"same first line kept once, drop file ended by CR alone", "C:\\FILES\\GAME1234.ZIP",
         "Space Blaster\r\n", "Space Blaster\r\nShoot everything\r\n", "\r", true,
         "GAME1234.ZIP Space Blaster\r\n" + indent + "Shoot everything\r\n",
         "QUILBX2 3 /E JOHN DOE"},
        {"one line through command.com on the drive", "C:\\FILES\\A.ZIP", std::nullopt,
         "Space Blaster\r\n", "\r\n", false, "A.ZIP        Space Blaster\r\n",
         "QUILBX2 3 X JOHN DOE"},
        {"lines cut and counted", upload, std::nullopt, fifteen_lines, "\r\n", true,
         fifteen_hand_off, "QUILBX2 4 /E JOHN DOE"},
        {"empty FILE_ID.DIZ, area path of 67 bytes", directory_of_67 + "N.ZIP", std::nullopt, "",
         "\r\n", true, "N.ZIP", "QUILBX2 6 X JOHN DOE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        write_file(box.node() / "DOOR.SYS", door_sys("JOHN DOE", c.door_line_end));
        // Removes the file that prepare_upload wrote, so that the row alone decides which
        // descriptions exist.
        fs::remove(box.node() / "FILE_ID.DIZ");
        if (c.desc_sdi) {
            write_file(box.node() / "DESC.SDI", *c.desc_sdi);
        }
        if (c.file_id) {
            write_file(box.node() / "FILE_ID.DIZ", *c.file_id);
        }
        fs::path interpreter = box.comspec_recorder();
        // Without COMSPEC the interpreter is looked for as COMMAND.COM in the root of the drive.
        // The file is put there in lower case, so it is found only if case is ignored.
        if (!c.through_comspec) {
            box.unset("COMSPEC");
            interpreter = box.drive() / "command.com";
            box.install_recorder(interpreter);
        }
        const RunResult result = box.run({c.upload_path});
        EXPECT_EQ(result.console, closing);
        EXPECT_EQ(result.exit_code, 0);
        // For a script that starts with "#!" the kernel passes on the path that was executed, so
        // the first text proves which file ran. The command is expected as one single argument
        // behind /C.
        EXPECT_EQ(box.recorded_start(),
                  (std::vector<std::string>{interpreter.string(), "/C", c.command}));
        EXPECT_EQ(box.recorded_hand_off(), c.hand_off);
        EXPECT_EQ(entries_of(box.node()), std::set<std::string>{"DOOR.SYS"});
    }
}

TEST(FullRun, CallerNameReachesTheInterpreterOnlyAsText) {
    // All but the last two would create PWNED if a shell evaluated them; the quotes would vanish
    // or unbalance if the command were parsed again. The last name makes a command of 124
    // characters, the longest accepted.
    const std::string names[] = {
        "$(touch PWNED)",   "`touch PWNED`",       "a; touch PWNED",
        "a && touch PWNED", "'quoted' \"double\"", std::string(112, 'N'),
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        Sandbox box;
        box.prepare_upload(name);
        const RunResult result = box.run({upload});
        EXPECT_EQ(result.console, closing);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(box.recorded_start(), (std::vector<std::string>{box.comspec_recorder().string(),
                                                                  "/C", "QUILBX2 4 X " + name}));
        EXPECT_FALSE(box.holds_file_named("PWNED"));
        EXPECT_EQ(entries_of(box.node()), std::set<std::string>{"DOOR.SYS"});
    }
}

// A description file that is a link is refused when it is probed, so it counts as absent and the
// run goes on as it would without it; the link itself is deleted at the end, its target never
// read.
// The interpreter gets the three standard descriptors and nothing the program opened on the
// way; those the program was started without reach it open on /dev/null.
TEST(FullRun, InterpreterInheritsOnlyTheStandardDescriptors) {
    const struct {
        const char* name;
        Console console;
        // Only descriptors whose target can be foretold are listed. In the captured run standard
        // output is a pipe and standard error is whatever the test process has, so just descriptor
        // 0 is compared.
        std::map<int, std::string> known_targets;
    } cases[] = {
        {"started with all three", Console::captured, {{0, "/dev/null"}}},
        {"started with none",
         Console::none_open,
         {{0, "/dev/null"}, {1, "/dev/null"}, {2, "/dev/null"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        box.set("COMSPEC", QUILLBOX_DESCRIPTOR_RECORDER);
        box.set("QUILLBOX_RECORD", (box.records() / "descriptors").string());

        EXPECT_EQ(box.run({upload}, c.console).exit_code, 0);

        const auto listing = read_file(box.records() / "descriptors");
        ASSERT_TRUE(listing);
        std::map<int, std::string> targets;
        std::istringstream lines(*listing);
        int descriptor = 0;
        std::string target;
        // Each entry is read as a number and a target without blanks in it.
        while (lines >> descriptor >> target) {
            targets[descriptor] = target;
        }
        std::set<int> descriptors;
        for (const auto& [number, _] : targets) {
            descriptors.insert(number);
        }
        // Compared before the targets are looked up, because targets[number] adds an empty entry
        // for a number that is missing.
        EXPECT_EQ(descriptors, (std::set<int>{0, 1, 2})) << *listing;
        for (const auto& [number, expected] : c.known_targets) {
            EXPECT_EQ(targets[number], expected) << "descriptor " << number;
        }
    }
}

// Sets the dispositions of two signals in this process, and so in the programs it starts, for
// one scope; both go back to their defaults afterwards.
class ScopedDispositions {
  public:
    // Both signals are set in either case, so the outcome does not depend on how the test process
    // itself was started. An ignored signal stays ignored across a spawn, which is how the setting
    // reaches the program.
    ScopedDispositions(bool pipe_ignored, bool hangup_ignored) {
        std::signal(SIGPIPE, pipe_ignored ? SIG_IGN : SIG_DFL);
        std::signal(SIGHUP, hangup_ignored ? SIG_IGN : SIG_DFL);
    }
    ~ScopedDispositions() {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    ScopedDispositions(const ScopedDispositions&) = delete;
    ScopedDispositions& operator=(const ScopedDispositions&) = delete;
};

// The interpreter sees the signals as the program was given them: SIGPIPE, which the program
// ignores for itself, comes back at its default, or still ignored when it came ignored, and
// SIGHUP, which the program never touches, comes as it was given, ignored or not.
TEST(FullRun, InterpreterGetsTheSignalsAsTheProgramWasGivenThem) {
    const struct {
        const char* name;
        bool pipe_ignored;
        bool hangup_ignored;
    } cases[] = {
        {"both at their defaults", false, false},
        {"SIGHUP ignored", false, true},
        {"SIGPIPE ignored", true, false},
        {"both ignored", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        const fs::path status = box.records() / "status";
        // Replaces the usual recorder. $$ is the process id of the shell itself, so the script
        // reports the signals the interpreter was given, not those of grep.
        write_file(box.comspec_recorder(),
                   "#!/bin/sh\ngrep '^SigIgn:' /proc/$$/status > '" + status.string() + "'\n");
        make_executable(box.comspec_recorder());

        // Lives until the end of this round, so the next case starts from the defaults again.
        const ScopedDispositions given(c.pipe_ignored, c.hangup_ignored);
        EXPECT_EQ(box.run({upload}).exit_code, 0);

        const auto line = read_file(status);
        ASSERT_TRUE(line);
        // The mask is hexadecimal, and signal n has bit n - 1. With SIGHUP as 1 and SIGPIPE as 13,
        // both ignored give 1001. The tab behind the colon does no harm, as stoull skips leading
        // white space.
        const unsigned long long ignored =
            std::stoull(line->substr(line->find(':') + 1), nullptr, 16);
        EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1, c.pipe_ignored ? 1u : 0u) << *line;
        EXPECT_EQ((ignored >> (SIGHUP - 1)) & 1, c.hangup_ignored ? 1u : 0u) << *line;
    }
}

TEST(FullRun, DescriptionFileThatIsALinkOutOfTheDriveCountsAsAbsent) {
    const std::string secret = "Secret from outside the drive\r\n";
    const struct {
        const char* name;
        bool file_id_linked;
        bool desc_sdi_linked;
        std::string report;
        int exit_code;
        // Shows which description was used: with one file a link, the text comes from the other.
        // Absent when both are links, as the run then ends before there is anything to hand over.
        std::optional<std::string> hand_off;
    } cases[] = {
        {"FILE_ID.DIZ a link", true, false, "", 0, "NEWGAME.ZIP  From the host\r\n"},
        {"DESC.SDI a link", false, true, "", 0, "NEWGAME.ZIP  Space Blaster\r\n"},
        {"both links", true, true,
         "Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.prepare_upload();
        // Both descriptions exist as regular files first; the loop then swaps the chosen ones for
        // links. The old file has to go before that, since create_symlink fails on a name already
        // in use.
        write_file(box.node() / "DESC.SDI", "From the host\r\n");
        write_file(box.outside() / "SECRET.TXT", secret);
        for (const auto& [name, linked] : {std::pair{"FILE_ID.DIZ", c.file_id_linked},
                                           std::pair{"DESC.SDI", c.desc_sdi_linked}}) {
            if (linked) {
                fs::remove(box.node() / name);
                fs::create_symlink(box.outside() / "SECRET.TXT", box.node() / name);
            }
        }

        const RunResult result = box.run({upload});

        EXPECT_EQ(result.console, c.report + closing);
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(box.recorded_hand_off(), c.hand_off);
        if (c.hand_off) {
            // X, not /E, because a single description file with one line is left. Two usable files
            // would have given a separator and several lines.
            EXPECT_EQ(box.recorded_start(),
                      (std::vector<std::string>{box.comspec_recorder().string(), "/C",
                                                "QUILBX2 4 X JOHN DOE"}));
        } else {
            EXPECT_FALSE(box.recorded_start());
        }
        EXPECT_EQ(entries_of(box.node()), std::set<std::string>{"DOOR.SYS"});
        // Clean-up has to delete the link and not what it points to, so the target must still be
        // there with its text unchanged.
        EXPECT_EQ(entries_of(box.outside()), std::set<std::string>{"SECRET.TXT"});
        EXPECT_EQ(read_file(box.outside() / "SECRET.TXT"), secret);
    }
}

TEST(Console, ThatCannotBeWrittenNeverKillsTheProgram) {
    for (const Console console : {Console::closed, Console::broken_pipe}) {
        SCOPED_TRACE(console == Console::closed ? "closed" : "broken pipe");
        {
            // Only the banner is lost: the run itself goes through and cleans up.
            Sandbox box;
            box.prepare_upload();
            // A program killed by SIGPIPE would not exit normally; finish would report that and
            // leave the exit code at -1.
            EXPECT_EQ(box.run({upload}, console).exit_code, 0);
            EXPECT_TRUE(box.recorded_start());
            EXPECT_EQ(entries_of(box.node()), std::set<std::string>{"DOOR.SYS"});
        }
        {
            // A message the error trap cannot print stops the run at once, before clean-up.
            Sandbox box;
            box.prepare_upload();
            // With a working console this same fault is reported with exit code 2 and followed by
            // clean-up. Here FILE_ID.DIZ is still there afterwards, which shows that clean-up did
            // not run.
            fs::remove(box.node() / "FILEAREA.DAT");
            EXPECT_EQ(box.run({upload}, console).exit_code, 255);
            EXPECT_EQ(entries_of(box.node()), (std::set<std::string>{"DOOR.SYS", "FILE_ID.DIZ"}));
        }
    }
}

}  // namespace
