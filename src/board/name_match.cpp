/*
 * Picks the directory entry for a DOS name while keeping only the best candidate so far, so the
 * listing need not be sorted or stored.
 */
#include "board/name_match.hpp"

#include "board/letter_case.hpp"

namespace quillbox::board {

void NameMatch::consider(std::string_view entry) {
    if (exact_ || !same_ignoring_case(entry, wanted_)) {
        return;
    }
    exact_ = entry == wanted_;
    // For "README", "Readme" replaces "readme" because 'R' sorts before 'r'; an exact match
    // replaces either and ends the choice.
    if (exact_ || !chosen_ || entry < *chosen_) {
        chosen_.emplace(entry);
    }
}

std::optional<std::string> match_dos_name(std::string_view wanted,
                                          const std::vector<std::string>& entries) {
    NameMatch match(wanted);
    for (const std::string& entry : entries) {
        match.consider(entry);
    }
    return match.chosen();
}

}  // namespace quillbox::board
