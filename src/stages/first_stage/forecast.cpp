/*
 * Works out before QuillBox runs whether it would turn the upload away, using the board's own
 * rules for areas, descriptions and commands. The area number is found first from the upload's
 * directory, since the second stage's command is built from it. The description is judged next,
 * because its line count decides the edit flag, and the finished command last. A stop that a retry
 * may mend is given with stop, and one that refuses the upload with stop_for_good, most of them
 * quoting the message QuillBox would end with.
 */
#include "stages/first_stage/forecast.hpp"

#include <string_view>

#include "board/description.hpp"
#include "board/file_area_record.hpp"
#include "board/quillbox_messages.hpp"
#include "board/second_stage_command.hpp"
#include "board/upload_path.hpp"
#include "board/work_files.hpp"
#include "stages/first_stage/board_files.hpp"
#include "stages/first_stage/file_id.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::stages {

namespace {

std::string quillbox_would_end_with(std::string_view message) {
    return ": QuillBox would end with '" + std::string(message) + "'";
}

}  // namespace

Step<std::int16_t> find_upload_area(System& system, const std::string& node_directory,
                                    const std::string& dos_path,
                                    const std::optional<std::string>& master_list) {
    // The path is normalised as a command tail before it is split, so the directory looked up is
    // the one QuillBox would derive from its command line, not the text the board passed.
    const std::string directory =
        board::split_upload_path(board::normalise_command_tail(dos_path)).directory;
    const std::string message = board::no_area_message(directory);
    // No record can hold a directory this long, so the list need not be read, and the sysop learns
    // the length is at fault and not a missing area.
    if (directory.size() > board::longest_area_path) {
        return stop_for_good(
            "the upload's directory " + directory + " is " + std::to_string(directory.size()) +
                " characters, more than an area's directory holds (" +
                std::to_string(board::longest_area_path) + ")" + quillbox_would_end_with(message),
            {"a board keeps each upload in the directory of one of its file areas, which a "
             "FILEAREA.DAT record holds"});
    }
    std::string node_list;
    // A master list that is set is the only one searched, even when the node has a list of its
    // own.
    if (!master_list) {
        // The node's own serves; it was found before.
        try {
            const std::string path =
                find_dos_name(system, node_directory, board::file_area_list)
                    .value_or(system.join(node_directory, board::file_area_list));
            node_list = system.read(path, largest_file_area_list);
        } catch (const SystemFailure& failure) {
            // A list that cannot be read says nothing about the upload, so this does not refuse
            // it.
            return stop("cannot read the node's FILEAREA.DAT: " + std::string(failure.what()));
        }
    }
    const std::optional<std::int16_t> area =
        board::area_number_of(master_list ? *master_list : node_list, directory);
    if (!area) {
        return stop_for_good(
            "no area of FILEAREA.DAT has the upload's directory " + directory +
                quillbox_would_end_with(message),
            {"a board keeps each upload in the directory of one of its file areas; "
             "make-filearea writes FILEAREA.DAT from a list of them"});
    }
    return *area;
}

Check judge_second_stage_start(System& system, const std::string& node_id, std::int16_t area,
                               const DropFile& drop_file, const DescriptionFiles& files) {
    // Two empty files need not be two missing ones here: the rules get the optionals themselves,
    // and nothing comes back when they make no description.
    const std::optional<std::vector<std::string>> description =
        board::description_lines(files.desc_sdi, files.file_id_diz);
    if (!description) {
        const std::string_view word = files.file_id_word;
        // With other settings the same upload may still give a description, so it is not refused
        // for good. The word gave-up leads here, for example, while encrypted or none goes on to
        // the refusal below.
        if (settings_may_give_file_id(word)) {
            return stop("the stages could take no FILE_ID.DIZ from the upload (" +
                            std::string(word) + ") and the board wrote no DESC.SDI" +
                            quillbox_would_end_with(board::no_description_message(node_id)),
                        {"name a working extractor for the upload's kind in "
                         "QUILLBOX_EXTRACT_<KIND>, or raise QUILLBOX_TIME_LIMIT or "
                         "QUILLBOX_DECOMPRESS_LIMIT, and retry"});
        }
        return stop_for_good(
            "the upload holds no FILE_ID.DIZ to take and the board wrote no "
            "DESC.SDI" +
                quillbox_would_end_with(board::no_description_message(node_id)),
            {"a board that writes DESC.SDI for every upload leaves none without "
             "a description"});
    }
    const std::string& caller = drop_file.caller_name();
    const std::string_view flag = board::edit_flag(description->size());
    // Built in full so that the length judged below is that of the whole command, with this area
    // number, flag and caller.
    const std::string command = board::second_stage_command(area, flag, caller);
    const std::string refused = ": QuillBox would run no second stage and end with '" +
                                std::string(board::second_stage_refused_message) + "'";
    switch (board::judge_second_stage_command(command, caller,
                                              system.conventions().refused_in_caller_names)) {
        case board::SecondStageCommandFault::none:
            return std::nullopt;
        case board::SecondStageCommandFault::refused_caller_character:
            return stop_for_good("the caller name " + caller +
                                 " holds a character QuillBox refuses" + refused);
        // Leaves the switch for the stop below, which is reached by this fault alone among the
        // cases.
        case board::SecondStageCommandFault::too_long:
            break;
    }
    // The command less the caller name is the part a shorter name cannot change, and what the
    // limit leaves beside it is the room. If the limit were 120, a command of 130 characters with
    // a name of 30 would have 100 fixed ones and room for a name of 20.
    const std::size_t room = board::longest_second_stage_command - (command.size() - caller.size());
    return stop_for_good(
        "the second stage's command for the caller name on line 10 of DOOR.SYS (" +
            std::to_string(caller.size()) + " characters) would be " +
            std::to_string(command.size()) + " characters, more than the " +
            std::to_string(board::longest_second_stage_command) + " DOS holds" + refused,
        {"QuillBox builds it as QUILBX2, the area number, the edit flag and the caller name; a "
         "caller name of at most " +
         std::to_string(room) + " characters fits this upload's"});
}

}  // namespace quillbox::stages
