#!/usr/bin/env bash
# The first stage for a Linux board: the board runs this right after a caller's upload, as
#
#     quilbx1.sh DOS-PATH [HOST-PATH]      or, to list a kept upload again,
#     quilbx1.sh --retry KEPT
#
# The stages program does the work: it checks what QuillBox would take quietly, puts the node's
# work files in place, keeps what a retry needs, runs QuillBox and says what became of the
# upload in one log line and its exit code. `quilbx1.sh --help` tells how to use it.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=stages-program.sh
source "$script_dir/stages-program.sh"
stages=$(stages_program "$script_dir") || exit 3

# The interpreter QuillBox starts for the second stage: the stand-in beside this script.
export COMSPEC=${COMSPEC:-$script_dir/command-interpreter}
# QuillBox as the entry points find programs; one beside the stages program it finds itself.
if [ -z "${QUILLBOX:-}" ]; then
    if quillbox=$(entry_program quillbox "$script_dir"); then
        export QUILLBOX=$quillbox
    elif ! [ -x "$(dirname "$stages")/quillbox" ] && quillbox=$(command -v quillbox); then
        export QUILLBOX=$quillbox
    fi
fi
exec "$stages" first "$@"
