@echo off
rem QuillBox second stage. QUILLBOX.EXE runs it through the interpreter that COMSPEC
rem names, as
rem
rem     QUILBX2 area-number edit-flag caller-name
rem
rem after writing the hand-off file QUILLBOX.TMP, one file-listing entry, into the node
rem work directory. The edit flag is /E when the description has more than one line and X
rem when it has one; the caller name follows as one argument per word. QuillBox deletes
rem QUILLBOX.TMP as soon as this returns, so copy anything worth keeping now.
rem
rem This sample appends the entry to the file list of the area, one list per area number.
rem Change the line below to where the board keeps its lists.
set QBX_LIST=\WC30\FILELIST\AREA%1.LST
type \WC30\WCWORK\NODE%WCNODEID%\QUILLBOX.TMP >> %QBX_LIST%
