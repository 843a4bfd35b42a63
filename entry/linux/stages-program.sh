# shellcheck shell=bash
# What the Linux entry points share: finding the stages program, which does their work.
# Sourced, not run:
#
#     source stages-program.sh
#
# The stages program is QUILLBOX_STAGES when set, else quillbox-stages next to the scripts,
# else the checkout's build/quillbox-stages, else quillbox-stages on PATH.

stages_program() {
    local script_dir=$1
    if [ -n "${QUILLBOX_STAGES:-}" ]; then
        printf '%s\n' "$QUILLBOX_STAGES"
    elif [ -x "$script_dir/quillbox-stages" ]; then
        printf '%s\n' "$script_dir/quillbox-stages"
    elif [ -f "$script_dir/../../CMakeLists.txt" ] && [ -x "$script_dir/../../build/quillbox-stages" ]; then
        printf '%s\n' "$script_dir/../../build/quillbox-stages"
    elif command -v quillbox-stages; then
        :
    else
        echo "${0##*/}: the stages program quillbox-stages is not installed: not next to $script_dir, not on PATH" >&2
        echo "${0##*/}:   install the quillbox package, or set QUILLBOX_STAGES to the program" >&2
        return 1
    fi
}
