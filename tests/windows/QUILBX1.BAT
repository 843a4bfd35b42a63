@echo off
rem The first stage of the tests: what a board runs after an upload.
QUILLBOX.EXE %1
