/*
 * Works out, from path text alone, where programs and entry points lie relative to each other.
 * Nothing here touches the file system: the caller tests for the checkout marker and passes the
 * answer in as is_checkout. An installed tree is recognised by the end of its path, and what
 * stands before that end is the root the other places are built on.
 */
#include "board/entry_tree.hpp"

namespace quillbox::board {

namespace {

// The leading slash makes the match start at a whole directory name, so
// "/opt/myshare/quillbox/linux" does not count as installed. The places can also be appended to a
// root, even an empty one, without adding a separator.
constexpr std::string_view installed_place = "/share/quillbox/linux";
constexpr std::string_view installed_program_place = "/lib/quillbox";

std::string joined(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path += name;
}

}  // namespace

std::string directory_of_entry_point(std::string_view entry_point) {
    const std::size_t slash = entry_point.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // An entry point directly under the root keeps the slash, as an empty directory would not name
    // the root.
    return slash == 0 ? "/" : std::string(entry_point.substr(0, slash));
}

std::string checkout_marker(std::string_view entry_directory) {
    return joined(entry_directory, "../../CMakeLists.txt");
}

std::vector<std::string> entry_tree_directories(std::string_view entry_directory,
                                                bool is_checkout) {
    std::vector<std::string> directories{std::string(entry_directory)};
    if (is_checkout) {
        // The ".." parts are left in the path for the system to resolve.
        directories.push_back(joined(entry_directory, "../../build"));
    }
    if (entry_directory.ends_with(installed_place)) {
        // For "/usr/share/quillbox/linux" the root is "/usr", which gives "/usr/bin" and then
        // "/usr/lib/quillbox".
        const std::string_view root =
            entry_directory.substr(0, entry_directory.size() - installed_place.size());
        directories.push_back(root.empty() ? "/bin" : joined(root, "bin"));
        directories.push_back(std::string(root).append(installed_program_place));
    }
    return directories;
}

std::optional<std::string> installed_entry_directory(std::string_view program_directory) {
    if (!program_directory.ends_with(installed_program_place)) {
        return std::nullopt;
    }
    const std::string_view root =
        program_directory.substr(0, program_directory.size() - installed_program_place.size());
    return std::string(root).append(installed_place);
}

std::optional<std::string> installed_program_directory(std::string_view program_directory) {
    constexpr std::string_view bin = "/bin";
    if (!program_directory.ends_with(bin)) {
        return std::nullopt;
    }
    const std::string_view root =
        program_directory.substr(0, program_directory.size() - bin.size());
    return std::string(root).append(installed_program_place);
}

}  // namespace quillbox::board
