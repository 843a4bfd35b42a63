#include "platform/environment.hpp"

namespace quillbox {

std::optional<std::string> find_variable(Platform& platform, std::string_view name) {
    for (const std::string& entry : platform.environment()) {
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
            entry[name.size()] == '=') {
            return entry.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::string variable_value(Platform& platform, std::string_view name) {
    return find_variable(platform, name).value_or(std::string());
}

}  // namespace quillbox
