#include "quillbox/host/drop_file.hpp"

#include "board/drop_file.hpp"
#include "quillbox/run/work_paths.hpp"

namespace quillbox {

Stage open_drop_file(Run& run) {
    run.channel.open_for_reading(work_file_path(run.platform, board::drop_file));
    return Stage::read_drop_file;
}

Stage read_drop_file(Run& run) {
    std::string line;
    for (std::size_t read = 0; read < board::caller_name_line; ++read) {
        line = run.channel.read_line();
    }
    run.state.caller_name = std::move(line);
    run.channel.close();
    return Stage::probe_file_id;
}

}  // namespace quillbox
