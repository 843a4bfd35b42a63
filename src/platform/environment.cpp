#include "platform/environment.hpp"

#include "platform/ascii_case.hpp"

namespace quillbox {

std::optional<std::string> find_variable(Platform& platform, std::string_view name) {
    const bool ignore_case = platform.variable_names_ignore_case();
    std::optional<std::string> value;
    platform.visit_environment([&](std::string_view entry) {
        if (entry.size() <= name.size() || entry[name.size()] != '=') {
            return false;
        }
        const std::string_view entry_name = entry.substr(0, name.size());
        if (!(ignore_case ? same_ignoring_case(entry_name, name) : entry_name == name)) {
            return false;
        }
        value.emplace(entry.substr(name.size() + 1));
        return true;
    });
    return value;
}

std::string variable_value(Platform& platform, std::string_view name) {
    return find_variable(platform, name).value_or(std::string());
}

}  // namespace quillbox
