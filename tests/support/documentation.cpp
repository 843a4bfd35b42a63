/*
 * Turns manual page source into the plain text a reader sees. source_file loads a page whole,
 * section_lines cuts one .SH section out of it, and entry_tags walks that section and hands the
 * line after each .TP to tag_text, which drops the macro and the escapes. No state is kept between
 * calls.
 */
#include "support/documentation.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/text_lines.hpp"

namespace quillbox::testing {

namespace {

// The arguments of a macro line, quoted ones kept whole.
std::vector<std::string> arguments_of(std::string_view text) {
    std::vector<std::string> arguments;
    std::string argument;
    bool quoted = false;
    // A quote alone starts an argument, so "" yields an empty one, while a run of blanks yields
    // none.
    bool started = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (c == ' ' && !quoted) {
            if (started) {
                arguments.push_back(argument);
            }
            argument.clear();
            started = false;
        } else {
            argument += c;
            started = true;
        }
    }
    if (started) {
        arguments.push_back(argument);
    }
    return arguments;
}

// Copies the text but for its escapes: \fB\-x\fR becomes -x, as each font change takes three
// characters and \- leaves its hyphen. A backslash at the very end has nothing to escape and is
// kept.
std::string without_escapes(std::string_view text) {
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            plain += text[at];
            continue;
        }
        const char escaped = text[++at];
        if (escaped == 'e') {
            plain += '\\';
        } else if (escaped == '-') {
            plain += '-';
        } else if (escaped == 'f' && at + 1 < text.size()) {
            ++at;  // a font change shows nothing
        } else if (escaped == '&') {
            // a zero-width space
        } else {
            plain += escaped;
        }
    }
    return plain;
}

}  // namespace

std::string source_file(std::string_view path) {
    const std::string full = std::string(QUILLBOX_SOURCE_DIR) + "/" + std::string(path);
    std::ifstream file(full, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + full);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> section_lines(const std::string& page, std::string_view section) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : lines_of(page)) {
        if (line.starts_with(".SH ")) {
            const std::vector<std::string> heading = arguments_of(line.substr(4));
            std::string name;
            for (const std::string& word : heading) {
                // Joined by single blanks, .SH EXIT STATUS and .SH "EXIT STATUS" give the same
                // name.
                name += (name.empty() ? "" : " ") + word;
            }
            // Set anew at each heading, so the next one ends the section; a heading that occurs
            // twice gives the lines of both.
            inside = name == section;
            continue;
        }
        if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string tag_text(std::string_view line) {
    if (!line.starts_with('.')) {
        return without_escapes(line);
    }
    // In ".BI name value" the blank is at 3, so the macro is the 3 - 1 = 2 characters after the
    // dot.
    const std::size_t blank = line.find(' ');
    const std::string_view macro =
        line.substr(1, blank == std::string_view::npos ? blank : blank - 1);
    const std::vector<std::string> arguments = blank == std::string_view::npos
                                                   ? std::vector<std::string>{}
                                                   : arguments_of(line.substr(blank + 1));
    // B and I set their arguments apart by blanks; BI, BR, IB, IR, RB and RI run them together.
    const bool alternating = macro.size() == 2;
    std::string tag;
    for (const std::string& argument : arguments) {
        if (!tag.empty() && !alternating) {
            tag += ' ';
        }
        tag += without_escapes(argument);
    }
    return tag;
}

std::vector<std::string> entry_tags(const std::string& page, std::string_view section) {
    const std::vector<std::string> lines = section_lines(page, section);
    std::vector<std::string> tags;
    // Stops one line early so that the look at the next line stays in range; a .TP that ends the
    // section gives no tag.
    for (std::size_t at = 0; at + 1 < lines.size(); ++at) {
        if (lines[at] == ".TP") {
            tags.push_back(tag_text(lines[at + 1]));
        }
    }
    return tags;
}

bool names_in_code(const std::string& markdown, std::string_view name) {
    // Both backticks are searched for, so `NAME=1` does not count as NAME.
    return markdown.find("`" + std::string(name) + "`") != std::string::npos;
}

}  // namespace quillbox::testing
