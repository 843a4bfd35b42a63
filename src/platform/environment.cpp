#include "platform/environment.hpp"

#include "platform/ascii_case.hpp"

namespace quillbox {

std::optional<std::string> find_variable(Platform& platform, std::string_view name) {
    const bool ignore_case = platform.variable_names_ignore_case();
    for (const std::string& entry : platform.environment()) {
        if (entry.size() <= name.size() || entry[name.size()] != '=') {
            continue;
        }
        const std::string_view entry_name = std::string_view(entry).substr(0, name.size());
        if (ignore_case ? same_ignoring_case(entry_name, name) : entry_name == name) {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::string variable_value(Platform& platform, std::string_view name) {
    return find_variable(platform, name).value_or(std::string());
}

}  // namespace quillbox
