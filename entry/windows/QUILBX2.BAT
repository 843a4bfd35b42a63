@echo off
rem QuillBox second stage. QUILLBOX.EXE runs it through the interpreter that COMSPEC
rem names, as
rem
rem     QUILBX2 area-number edit-flag caller-name
rem
rem after writing the hand-off file QUILLBOX.TMP, one file-listing entry, into the node
rem work directory. QBSTAGES.EXE appends the entry to the file list QUILLBOX_FILE_LIST
rem names, {AREA} in it standing for the area number, under a lock and only once per
rem upload, and reports to the first stage whether it was listed. Set QUILLBOX_FILE_LIST
rem where the board runs QUILBX1.BAT; without it the list of an area is the one below.
if not defined QUILLBOX_FILE_LIST set QUILLBOX_FILE_LIST=\WC30\FILELIST\AREA{AREA}.LST
rem QBSTAGES.EXE is the one QUILLBOX_STAGES names, else the one beside this file.
if defined QUILLBOX_STAGES goto named
"%~dp0QBSTAGES.EXE" second %*
goto :eof
:named
"%QUILLBOX_STAGES%" second %*
