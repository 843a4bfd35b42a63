// Looks for the FILE_ID.DIZ of one upload the way the first stage does, and prints the word
// its log line would give: what archive-memory.sh measures the peak memory of.
#include <cstdio>
#include <string>

#include "stages/archive_reader.hpp"
#include "stages/first_stage/file_id.hpp"

int main(int argc, char** argv) {
    using namespace quillbox::stages;
    if (argc != 2) {
        std::fputs("usage: archive_search UPLOAD\n", stderr);
        return 2;
    }
    const FileIdChoice choice =
        choose_file_id(read_archive_file(argv[1], &is_file_id_member, largest_file_id));
    std::printf("file_id=%s\n", std::string(log_word(choice.outcome)).c_str());
    return 0;
}
