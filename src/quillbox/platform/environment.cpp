#include "quillbox/platform/environment.hpp"

#include "board/letter_case.hpp"

namespace quillbox {

std::optional<std::string> find_variable(Platform& platform, std::string_view name) {
    const bool ignore_case = platform.variable_names_ignore_case();
    const auto same = [ignore_case](char a, char b) {
        return ignore_case ? board::to_upper_ascii(a) == board::to_upper_ascii(b) : a == b;
    };
    std::optional<std::string> value;
    // Every look-up passes over the entries before the match, so each is read only as far as
    // it agrees with the name, never measured whole. No name holds a NUL, so a shorter entry
    // stops the comparison at its end.
    platform.visit_environment([&](const char* const* entries) {
        for (; *entries != nullptr; ++entries) {
            const char* const entry = *entries;
            std::size_t at = 0;
            while (at < name.size() && same(entry[at], name[at])) {
                ++at;
            }
            if (at == name.size() && entry[at] == '=') {
                value.emplace(entry + at + 1);
                return;
            }
        }
    });
    return value;
}

std::string variable_value(Platform& platform, std::string_view name) {
    return find_variable(platform, name).value_or(std::string());
}

}  // namespace quillbox
