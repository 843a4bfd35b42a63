// Many nodes of one board share a drive and take uploads at the same moment. Each run has to
// keep to its own node's files and hand its own upload to the second stage.

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillbox/blackbox/blackbox_support.hpp"

namespace {

using namespace blackbox;

constexpr int node_count = 64;
constexpr int round_count = 10;
const std::string indent(13, ' ');
const std::string upload_directory = "C:\\FILES\\UPLOADS\\";

// One node's upload in one round. Everything a run passes on differs from node to node and
// from round to round, so a run that read another node's file, or one left from an earlier
// round, hands over something else.
struct NodeUpload {
    int node;
    int round;

    std::string node_id() const { return std::to_string(node); }
    std::string tag() const { return "node " + node_id() + " round " + std::to_string(round); }
    std::string file_name() const { return "N" + node_id() + "R" + std::to_string(round) + ".ZIP"; }
    std::string upload_path() const { return upload_directory + file_name(); }
    std::string caller_name() const {
        return "CALLER " + node_id() + " ROUND " + std::to_string(round);
    }
    // The nodes of one round all have different area numbers.
    int area() const { return 1 + (node - 1 + round) % node_count; }
    // Even nodes merge two different first lines under a separator, odd ones the same line.
    bool first_lines_differ() const { return node % 2 == 0; }
    std::string first_line() const { return "Upload of " + tag(); }

    // The upload directory is the record at the node's area number, behind the other areas.
    std::string file_area_list() const {
        std::string list;
        for (int record = 1; record < area(); ++record) {
            const std::string other = "C:\\FILES\\AREA" + std::to_string(record) + "\\";
            list += file_area_record(other, static_cast<unsigned>(other.size()));
        }
        return list + file_area_record(upload_directory, 17) +
               file_area_record("C:\\FILES\\LAST\\", 14);
    }
    std::string desc_sdi() const {
        return first_lines_differ() ? first_line() + "\r\nNot taken\r\n" : first_line() + "\r\n";
    }
    std::string file_id() const {
        return first_lines_differ() ? "FILE_ID.DIZ of " + tag() + "\r\nMore of " + tag() + "\r\n"
                                    : first_line() + "\r\n";
    }
    std::string hand_off() const {
        const std::string entry =
            file_name() + std::string(13 - file_name().size(), ' ') + first_line() + "\r\n";
        return first_lines_differ() ? entry + indent + "---\r\n" + indent + "FILE_ID.DIZ of " +
                                          tag() + "\r\n" + indent + "More of " + tag() + "\r\n"
                                    : entry;
    }
    std::string command() const {
        return "QUILBX2 " + std::to_string(area()) + (first_lines_differ() ? " /E " : " X ") +
               caller_name();
    }
};

// What the interpreter saw on one start: its name and arguments, and QUILLBOX.TMP.
struct InterpreterStart {
    std::vector<std::string> arguments;
    std::optional<std::string> hand_off;

    bool operator==(const InterpreterStart&) const = default;
};

std::string printable(const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F || byte == '\\') {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

std::string describe(const InterpreterStart& start) {
    std::string text = "arguments:";
    for (const auto& argument : start.arguments) {
        text += " \"" + printable(argument) + "\"";
    }
    return text + (start.hand_off ? ", QUILLBOX.TMP \"" + printable(*start.hand_off) + "\""
                                  : std::string(", no QUILLBOX.TMP"));
}

void PrintTo(const InterpreterStart& start, std::ostream* out) {
    *out << describe(start);
}

std::string report(const NodeUpload& upload, const RunResult& result,
                   const std::vector<InterpreterStart>& starts) {
    std::string text = upload.tag() + ": exit code " + std::to_string(result.exit_code) +
                       ", console \"" + printable(result.console) + "\", " +
                       std::to_string(starts.size()) + " interpreter start(s)";
    for (const auto& start : starts) {
        text += "\n  " + describe(start);
    }
    return text;
}

// A drive with the work directories of all nodes, one records directory per node and the
// interpreter that fills them.
class Board {
  public:
    Board() {
        for (int node = 1; node <= node_count; ++node) {
            fs::create_directories(node_directory(node));
        }
        fs::create_directory(working_directory());
        // Each start gets a directory of its own, so a second start of one node shows. The
        // node is the one the environment names: a run that passed another node's id on
        // leaves its records there.
        write_file(interpreter(),
                   "#!/bin/sh\n"
                   "start=$(mktemp -d '" +
                       records_root().string() +
                       "/NODE'\"$WCNODEID\"'/start.XXXXXX') || exit 1\n"
                       "printf '%s\\0' \"$0\" \"$@\" > \"$start/arguments\"\n"
                       "cp '" +
                       work_directory().string() +
                       "/NODE'\"$WCNODEID\"'/QUILLBOX.TMP' \"$start\"\n");
        make_executable(interpreter());
    }

    fs::path drive() const { return root_.path() / "drive"; }
    fs::path work_directory() const { return drive() / "WC30" / "WCWORK"; }
    fs::path node_directory(int node) const {
        return work_directory() / ("NODE" + std::to_string(node));
    }
    fs::path records_root() const { return root_.path() / "records"; }
    fs::path records(int node) const { return records_root() / ("NODE" + std::to_string(node)); }
    fs::path working_directory() const { return root_.path() / "cwd"; }
    fs::path interpreter() const { return root_.path() / "interpreter.sh"; }

    static std::set<std::string> node_names() {
        std::set<std::string> names;
        for (int node = 1; node <= node_count; ++node) {
            names.insert("NODE" + std::to_string(node));
        }
        return names;
    }

    // What the host leaves in the node directory before it starts the program.
    void lay_out(const NodeUpload& upload) const {
        const fs::path node = node_directory(upload.node);
        write_file(node / "FILEAREA.DAT", upload.file_area_list());
        write_file(node / "DOOR.SYS", door_sys(upload.caller_name()));
        write_file(node / "FILE_ID.DIZ", upload.file_id());
        write_file(node / "DESC.SDI", upload.desc_sdi());
        fs::remove_all(records(upload.node));
        fs::create_directories(records(upload.node));
    }

    StartedRun start(const NodeUpload& upload) const {
        const std::map<std::string, std::string> environment = {
            {"PATH", "/usr/bin:/bin"},
            {"QUILLBOX_DRIVE", drive().string()},
            {"WCNODEID", upload.node_id()},
            {"COMSPEC", interpreter().string()},
        };
        return start_program({upload.upload_path()}, environment, working_directory());
    }

    std::vector<InterpreterStart> recorded_starts(int node) const {
        std::vector<InterpreterStart> starts;
        for (const auto& name : entries_of(records(node))) {
            const fs::path start = records(node) / name;
            starts.push_back({split_at_nuls(read_file(start / "arguments").value_or("")),
                              read_file(start / "QUILLBOX.TMP")});
        }
        return starts;
    }

    void check(const NodeUpload& upload, const RunResult& result) const {
        const auto starts = recorded_starts(upload.node);
        SCOPED_TRACE(report(upload, result, starts));
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.console, closing);
        const InterpreterStart expected = {{interpreter().string(), "/C", upload.command()},
                                           upload.hand_off()};
        EXPECT_EQ(starts, std::vector<InterpreterStart>{expected});
        EXPECT_EQ(entries_of(node_directory(upload.node)), std::set<std::string>{"DOOR.SYS"});
        EXPECT_EQ(read_file(node_directory(upload.node) / "DOOR.SYS"),
                  door_sys(upload.caller_name()));
    }

  private:
    ScratchDirectory root_;
};

TEST(ManyNodes, SimultaneousUploadsKeepToTheirOwnNodes) {
    const Board board;
    // Rounds after a failing one are left out: they would only repeat its reports.
    for (int round = 0; round < round_count && !::testing::Test::HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<NodeUpload> uploads;
        for (int node = 1; node <= node_count; ++node) {
            uploads.push_back({node, round});
            board.lay_out(uploads.back());
        }
        std::vector<StartedRun> runs;
        for (const auto& upload : uploads) {
            runs.push_back(board.start(upload));
        }
        std::vector<RunResult> results;
        for (const auto& run : runs) {
            results.push_back(finish(run));
        }
        for (std::size_t i = 0; i < uploads.size(); ++i) {
            board.check(uploads[i], results[i]);
        }
        EXPECT_EQ(entries_of(board.drive()), std::set<std::string>{"WC30"});
        EXPECT_EQ(entries_of(board.work_directory()), Board::node_names());
        EXPECT_EQ(entries_of(board.records_root()), Board::node_names());
        EXPECT_TRUE(fs::is_empty(board.working_directory()));
    }
}

}  // namespace
