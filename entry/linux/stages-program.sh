# shellcheck shell=bash
# What the Linux entry points share: finding the two programs, which do their work. Sourced,
# not run:
#
#     source stages-program.sh
#
# A program is the one its variable names (QUILLBOX_STAGES, QUILLBOX), else the one next to the
# scripts, else the checkout's build/ one when the scripts are a checkout's entry/linux, else
# the one in bin/ of the tree the scripts were installed with (share/quillbox/linux beside
# bin/: /usr for the package, wherever the tarball was unpacked), else the one on PATH.

# entry_program NAME SCRIPT-DIR: prints where the entry points' own tree holds program NAME;
# fails when it holds none.
entry_program() {
    local name=$1 script_dir=$2
    local installed_root=${script_dir%/share/quillbox/linux}
    if [ -x "$script_dir/$name" ]; then
        printf '%s\n' "$script_dir/$name"
    elif [ -f "$script_dir/../../CMakeLists.txt" ] && [ -x "$script_dir/../../build/$name" ]; then
        printf '%s\n' "$script_dir/../../build/$name"
    elif [ "$installed_root" != "$script_dir" ] && [ -x "$installed_root/bin/$name" ]; then
        printf '%s\n' "$installed_root/bin/$name"
    else
        return 1
    fi
}

stages_program() {
    local script_dir=$1
    if [ -n "${QUILLBOX_STAGES:-}" ]; then
        printf '%s\n' "$QUILLBOX_STAGES"
    elif entry_program quillbox-stages "$script_dir" || command -v quillbox-stages; then
        :
    else
        echo "${0##*/}: the stages program quillbox-stages is not installed: not next to $script_dir, not in the bin/ it was installed with, not on PATH" >&2
        echo "${0##*/}:   install the quillbox package, or set QUILLBOX_STAGES to the program" >&2
        return 1
    fi
}
