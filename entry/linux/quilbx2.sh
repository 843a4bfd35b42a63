#!/usr/bin/env bash
# A sample second stage. QuillBox runs it, through the command interpreter, as
#
#     quilbx2.sh <area number> <edit flag> <caller name words...>
#
# after writing the hand-off file QUILLBOX.TMP into the node work directory. The stages program
# shows what it got and appends the hand-off file, a finished file-list entry, to the file list
# QUILLBOX_FILE_LIST names ({AREA} in it stands for the area number), under a lock and only once
# per upload, and reports what became of the upload to the first stage.
set -euo pipefail

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source-path=SCRIPTDIR source=stages-program.sh
source "$script_dir/stages-program.sh"
stages=$(stages_program "$script_dir") || exit 1
exec "$stages" second "$@"
