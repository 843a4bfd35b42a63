@echo off
rem The second stage of the tests: records the words it was started with, each in
rem brackets, and the hand-off file as it found it.
echo [%1] [%2] [%3] [%4] [%5] [%6]> \RECORDS\ARGS.TXT
copy /b \WC30\WCWORK\NODE%WCNODEID%\QUILLBOX.TMP \RECORDS\QUILLBOX.TMP > NUL
