@echo off
rem QuillBox first stage. Have the board run this right after every upload, from the
rem directory that holds QUILLBOX.EXE and QUILBX2.BAT, with the full path of the upload:
rem
rem     QUILBX1.BAT C:\FILES\UPLOADS\NEWGAME.ZIP
rem
rem and with WCNODEID set to the node. QUILLBOX.EXE works in \WC30\WCWORK\NODEid on the
rem current drive and, when the upload has a description, runs QUILBX2.BAT through the
rem interpreter that COMSPEC names. Its exit code is this batch file's own, for the board
rem to test; IF ERRORLEVEL n means n or more:
rem     0    the second stage ran
rem     1    no FILE_ID.DIZ or DESC.SDI, nothing was listed
rem     2    a setup problem, shown on the screen, nothing was listed
rem     255  QuillBox failed, the error is on the screen
rem Keep QUILLBOX.EXE the last command, so that the board sees its exit code.
QUILLBOX.EXE %1
