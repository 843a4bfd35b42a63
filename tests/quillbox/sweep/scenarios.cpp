/*
 * Builds the table of runs that the sweeps go through and puts a fake platform into the starting
 * state of one of them. Each scenario joins a command tail, a node id and a drive with the console
 * text and exit code of its run without faults. The drives are put together from small maps of
 * host files, description files and stale work files. hand_off_for holds the expected second-stage
 * command and hand-off text, which depend only on the description files found.
 */
#include "quillbox/sweep/scenarios.hpp"

#include <cctype>
#include <ostream>

#include "support/node_files.hpp"

namespace quillbox::sweep {

namespace {

const std::string node3 = "\\WC30\\WCWORK\\NODE3\\";
const std::string bare_node = "\\WC30\\WCWORK\\NODE\\";
// Lies outside each scenario's node_directory, so the predicted clean-up never touches it.
const std::string other_node_file = "\\WC30\\WCWORK\\NODE4\\FILE_ID.DIZ";
const std::string upload = "C:\\FILES\\UPLOADS\\NEWGAME.ZIP";

const std::string file_id_diz = "GREAT NEW GAME\r\nVERSION 2\r\n";
const std::string desc_sdi = "A GAME\r\n";
// As wide as "NEWGAME.ZIP" and the two spaces after it, 11 + 2 = 13, so that continued lines stand
// under the description.
const std::string indent(13, ' ');

// The leading line end is the blank-line step of the clean-up; the rest must match
// closing_banner_line.
const std::string banner = "\r\nQuillBox! version 1.0\r\n";

std::map<std::string, std::string> host_files(const std::string& directory, std::string door_sys) {
    return {
        {directory + "FILEAREA.DAT",
         testing::file_area_list({"C:\\FILES\\OTHER\\", "C:\\FILES\\UPLOADS\\", "D:\\"})},
        {directory + "DOOR.SYS", std::move(door_sys)},
        {other_node_file, "OTHER NODE\r\n"},
    };
}

std::map<std::string, std::string> with(std::map<std::string, std::string> drive,
                                        const std::map<std::string, std::string>& more) {
    // insert keeps the entry already there when a path occurs twice. In the usage scenario the
    // real FILEAREA.DAT therefore wins over "OLD AREAS"; under bare_node the paths don't clash and
    // the stale one stays.
    drive.insert(more.begin(), more.end());
    return drive;
}

// Built from the strings above at start-up, so it must stay below them in this file.
const std::map<std::string, std::string> description_files = {
    {node3 + "FILE_ID.DIZ", file_id_diz},
    {node3 + "DESC.SDI", desc_sdi},
};

std::map<std::string, std::string> stale_work_files(const std::string& directory) {
    return {
        {directory + "FILE_ID.DIZ", file_id_diz},
        {directory + "DESC.SDI", desc_sdi},
        {directory + "FILEAREA.DAT", "OLD AREAS"},
        {directory + "QUILLBOX.TMP", "OLD HAND-OFF\r\n"},
    };
}

// The rows fill the fields of Scenario by position: name, tail, node id, drive, node directory,
// whether error texts are loaded, console text, exit code. A field added in the middle shifts them
// all.
std::vector<Scenario> make_scenarios() {
    const auto door = testing::door_sys("JOHN SMITH");
    const auto node3_host = host_files(node3, door);
    return {
        {"both description files", upload, "3", with(node3_host, description_files), node3, true,
         banner, 0},
        {"only FILE_ID.DIZ", upload, "3", with(node3_host, {{node3 + "FILE_ID.DIZ", file_id_diz}}),
         node3, true, banner, 0},
        {"only DESC.SDI", upload, "3", with(node3_host, {{node3 + "DESC.SDI", desc_sdi}}), node3,
         true, banner, 0},
        {"no description file", upload, "3", node3_host, node3, true,
         "Unable to open \\WC30\\WCWORK\\NODE3\\FILE_ID.DIZ or DESC.SDI\r\n" + banner, 1},
        {"no matching area", "C:\\FILES\\ELSEWHERE\\NEWGAME.ZIP", "3",
         with(node3_host, description_files), node3, true,
         "No area for path C:\\FILES\\ELSEWHERE\\ found\r\n" + banner, 2},
        {"DOOR.SYS of five lines", upload, "3",
         with(host_files(node3, testing::text_lines({"LINE1", "LINE2", "LINE3", "LINE4", "LINE5"})),
              description_files),
         node3, true, "Error 62 (Input past end of file) in line 210 \r\n" + banner, 255},
        {"usage", "", "3", with(node3_host, stale_work_files(node3)), node3, false,
         "QUILLBOX.EXE is to be run from QUILBX1.BAT (see documentation file).\r\n" + banner, 2},
        {"missing node id", upload, std::nullopt,
         with(with(node3_host, stale_work_files(bare_node)), description_files), bare_node, true,
         "Environment variable WCNODEID must be set.\r\n" + banner, 2},
    };
}

}  // namespace

const std::vector<Scenario>& all_scenarios() {
    // Built on the first call and kept to the end of the program, so references to its scenarios
    // stay valid.
    static const std::vector<Scenario> scenarios = make_scenarios();
    return scenarios;
}

std::optional<HandOff> hand_off_for(bool file_id_found, bool desc_sdi_found) {
    // With both files the DESC.SDI text comes first, then a dashed line, then FILE_ID.DIZ. The
    // command has /E whenever FILE_ID.DIZ was found and X when only DESC.SDI was.
    if (file_id_found && desc_sdi_found) {
        return HandOff{"QUILBX2 2 /E JOHN SMITH", "NEWGAME.ZIP  A GAME\r\n" + indent + "---\r\n" +
                                                      indent + "GREAT NEW GAME\r\n" + indent +
                                                      "VERSION 2\r\n"};
    }
    if (file_id_found) {
        return HandOff{"QUILBX2 2 /E JOHN SMITH",
                       "NEWGAME.ZIP  GREAT NEW GAME\r\n" + indent + "VERSION 2\r\n"};
    }
    if (desc_sdi_found) {
        return HandOff{"QUILBX2 2 X JOHN SMITH", "NEWGAME.ZIP  A GAME\r\n"};
    }
    return std::nullopt;
}

void prepare(testing::FakePlatform& platform, const Scenario& scenario) {
    platform.tail = scenario.tail;
    // Without a node id the variable stays unset, which is not the same as setting it to an empty
    // text.
    if (scenario.node_id) {
        platform.set_variable("WCNODEID", *scenario.node_id);
    }
    platform.set_variable("COMSPEC", "/bin/interpreter");
    for (const auto& [path, bytes] : scenario.drive) {
        platform.add_file(path, bytes);
    }
}

std::string test_name_of(const Scenario& scenario) {
    std::string name;
    for (const char c : scenario.name) {
        // isalnum is undefined for negative values, hence the cast. "only FILE_ID.DIZ" becomes
        // "onlyFILEIDDIZ", so scenario names must differ in more than punctuation.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        }
    }
    return name;
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

}  // namespace quillbox::sweep
