#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// The entry of the directory that QuillBox would take for the name: the name itself when the
// system finds it, else the entry the board's rule chooses (board::NameMatch).
std::optional<std::string> find_dos_name(System& system, const std::string& directory,
                                         std::string_view name);

// Every entry of the directory that equals the name ignoring letter case, so that no spelling
// of a work file is left for QuillBox to find.
std::vector<std::string> all_spellings(System& system, const std::string& directory,
                                       std::string_view name);

// Makes the private directory when it is missing; one that another node's stage made in the
// meantime serves as well. True when the path is a directory now.
bool make_shared_directory(System& system, const std::string& directory);
// The same, for a directory whose facts were just taken (as its name was found).
bool make_shared_directory(System& system, const std::string& directory, const EntryFacts& facts);

// An entry found, with what the system said of it when it was found.
struct FoundEntry {
    std::string path;
    EntryFacts facts;
};

// The names of one directory for a step that looks up several of them, by the rules above: the
// directory is listed once, at the first name that needs its listing, and the listing serves
// the step's later names. Only for names looked up before the step writes into the directory:
// a listing is never kept across a write there.
class DirectoryNames {
  public:
    DirectoryNames(System& system, std::string directory)
        : system_(system), directory_(std::move(directory)) {}

    std::optional<std::string> find_dos_name(std::string_view name);
    // The entry find_dos_name takes, and what it is; nothing when there is none.
    std::optional<FoundEntry> find_dos_entry(std::string_view name);
    std::vector<std::string> all_spellings(std::string_view name);
    // Every entry whose name starts with the prefix, as it is spelled.
    std::vector<std::string> starting_with(std::string_view prefix);

  private:
    const std::vector<std::string>& entries();

    System& system_;
    std::string directory_;
    std::optional<std::vector<std::string>> entries_;
};

// The node work directory \WC30\WCWORK\NODE<id> under the drive directory, each name found as
// QuillBox finds it; nothing when one is missing or is not a real directory (a link is none:
// QuillBox follows no link below the drive).
std::optional<std::string> find_node_work_directory(System& system, const std::string& drive,
                                                    std::string_view node_id);
// The node work directory as found, with the directory the walk to it found holding it
// (\WC30\WCWORK), where the stages' own directories lie beside the nodes'.
struct NodeWorkDirectory {
    std::string directory;
    std::string work_directories;
};
std::optional<NodeWorkDirectory> walk_to_node_work_directory(System& system,
                                                             const std::string& drive,
                                                             std::string_view node_id);

// Where a DOS path lies on this system.
struct UploadLocation {
    // The file, when it is there: a regular file reached through real directories.
    std::optional<std::string> host_path;
    // Why it is not, for the sysop: the directory searched and the name missing in it.
    std::string missing;
    // What the system said of the file when it was found there.
    EntryFacts facts;
};

// The DOS path's drive letter names the drive (System::drive_directory); each name below it
// is found as QuillBox finds names. The path's syntax is judged before
// (board::judge_upload_path), so it holds no "..".
UploadLocation locate_upload(System& system, std::string_view dos_path);

}  // namespace quillbox::stages
