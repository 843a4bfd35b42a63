@echo off
rem QuillBox first stage. Have the board run this right after every upload, from the
rem folder that holds QUILLBOX.EXE, QBSTAGES.EXE and the batch files, with the full path of
rem the upload and WCNODEID set to the node:
rem
rem     QUILBX1.BAT C:\FILES\UPLOADS\NEWGAME.ZIP
rem
rem QBSTAGES.EXE checks the node, puts FILEAREA.DAT (from QUILLBOX_FILEAREA) and the
rem upload's FILE_ID.DIZ into \WC30\WCWORK\NODEid, keeps what a retry needs, runs
rem QUILLBOX.EXE and learns from QUILBX2.BAT whether the upload was listed. It writes one
rem log line per upload to the screen and to QUILLBOX_LOG. An upload that was not listed
rem is kept; the log line's kept= field names the kept set, and
rem
rem     QUILBX1.BAT /RETRY kept-set
rem
rem lists it again with the same description and caller. QBSTAGES.EXE /? tells more.
rem The exit code, for the board to test (IF ERRORLEVEL n means n or more):
rem     0    listed
rem     1    not listed: no FILE_ID.DIZ or DESC.SDI
rem     2    not listed: a setup problem, shown on the screen
rem     255  not listed: QuillBox failed, the error is on the screen
rem     3    not listed: stopped before QuillBox ran, the reason is on the screen
rem     4    not listed: QuillBox ran, but the second stage failed or did not report
rem     5    refused: no retry can list it, the reason is on the screen
rem Keep QBSTAGES.EXE the last command, so that the board sees its exit code.
rem QBSTAGES.EXE is the one QUILLBOX_STAGES names, else the one beside this file. It runs
rem in the board folder, as the board runs this, and is told this file's full path, so
rem that its retry line runs as printed from any folder; both end with this file.
setlocal
cd /d "%~dp0"
set "QUILLBOX_ENTRY_POINT=%~f0"
if defined QUILLBOX_STAGES goto named
"%~dp0QBSTAGES.EXE" first %*
goto :eof
:named
"%QUILLBOX_STAGES%" first %*
