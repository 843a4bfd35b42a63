// Looks for the FILE_ID.DIZ of one upload the way the first stage does, through the system's
// own opening of the file and with the default decompression limit, and prints the word its
// log line would give: what archive-memory.sh measures the peak memory of.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "stages/first_stage/file_id.hpp"
#include "stages/first_stage/file_id_settings.hpp"
#include "stages/system.hpp"

int main(int argc, char** argv) {
    using namespace quillbox::stages;
    if (argc != 2) {
        std::fputs("usage: archive_search UPLOAD\n", stderr);
        return 2;
    }
    const std::unique_ptr<System> system = this_system(argc, argv);
    const ArchiveBounds bounds{default_decompress_limit_mib << 20,
                               std::chrono::steady_clock::now() + std::chrono::hours(1)};
    const FileIdChoice choice =
        choose_file_id(system->read_archive(argv[1], &is_file_id_member, largest_file_id, bounds));
    std::printf("file_id=%s\n", std::string(log_word(choice.outcome)).c_str());
    return 0;
}
