#include "quillbox/platform/dos_path.hpp"

#include <algorithm>

#include "quillbox/errors/raised_error.hpp"
#include "quillbox/platform/ascii_case.hpp"

namespace quillbox {

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_forbidden(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
        return true;
    }
    constexpr std::string_view forbidden = "\"+,:;<=>[]|";
    return forbidden.find(c) != std::string_view::npos;
}

}  // namespace

bool DosPath::same_file(const DosPath& other) const {
    return std::equal(
        names.begin(), names.end(), other.names.begin(), other.names.end(),
        [](const std::string& a, const std::string& b) { return same_ignoring_case(a, b); });
}

DosPath parse_dos_path(std::string_view path) {
    if (std::any_of(path.begin(), path.end(), is_forbidden)) {
        throw RaisedError(error_code::bad_file_name);
    }
    DosPath result;
    // Room for every name at once: a path is formed for each operation of a run.
    result.names.reserve(
        1 + static_cast<std::size_t>(std::count_if(path.begin(), path.end(), is_separator)));
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) {
            ++end;
        }
        const std::string_view name = path.substr(start, end - start);
        if (name == "..") {
            if (result.names.empty()) {
                throw RaisedError(error_code::path_not_found);
            }
            result.names.pop_back();
        } else if (!name.empty() && name != ".") {
            result.names.emplace_back(name);
        }
        start = end + 1;
    }
    return result;
}

}  // namespace quillbox
