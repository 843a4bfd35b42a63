#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::board {

// Which entry of a directory a DOS name stands for, since DOS names ignore letter case and the
// board's file system may not: the name itself when it is there, else the first in byte order of
// the entries that equal it ignoring ASCII case, so that the choice never depends on the order the
// file system lists them in. The entries are offered one at a time, as a listing yields them.
class NameMatch {
  public:
    explicit NameMatch(std::string_view wanted) : wanted_(wanted) {}

    void consider(std::string_view entry);
    // The entry chosen so far; nothing while none equals the name.
    const std::optional<std::string>& chosen() const { return chosen_; }

  private:
    std::string_view wanted_;
    std::optional<std::string> chosen_;
    bool exact_ = false;
};

// The entry among these that the name stands for, by the rule above.
std::optional<std::string> match_dos_name(std::string_view wanted,
                                          const std::vector<std::string>& entries);

}  // namespace quillbox::board
