@echo off
rem Makes FILEAREA.DAT, the board's file-area list, from a text file with one area folder
rem a line, in area order, each as QuillBox forms the upload's folder: upper case,
rem backslashes, ending in a backslash, for example C:\FILES\UPLOADS\
rem
rem     MAKEAREA.BAT AREAS.TXT C:\WC30\FILEAREA.DAT
rem
rem A line QuillBox could never match is refused with its line number, and the old
rem FILEAREA.DAT is then left as it was.
rem QBSTAGES.EXE is the one QUILLBOX_STAGES names, else the one beside this file.
if defined QUILLBOX_STAGES goto named
"%~dp0QBSTAGES.EXE" make-filearea %*
goto :eof
:named
"%QUILLBOX_STAGES%" make-filearea %*
