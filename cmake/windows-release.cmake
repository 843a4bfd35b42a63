# The Windows release: one folder that a board runs from, as `cpack -G ZIP` packs it. The
# programs and batch files under their DOS names, the Windows guide as README.TXT and the manual
# pages as CR LF text a Windows editor shows, and the sample board with its upload.
set(QUILLBOX_RELEASE_DIR ${PROJECT_BINARY_DIR}/release)

install(PROGRAMS $<TARGET_FILE:quillbox> DESTINATION . RENAME QUILLBOX.EXE)
install(PROGRAMS $<TARGET_FILE:quillbox_stages> DESTINATION . RENAME QBSTAGES.EXE)
# The programs carry their debugging information in the build; the release goes without.
install(CODE "
  foreach(program QUILLBOX.EXE QBSTAGES.EXE)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endforeach()")
install(FILES
  entry/windows/QUILBX1.BAT
  entry/windows/QUILBX2.BAT
  entry/windows/MAKEAREA.BAT
  DESTINATION .)

configure_file(docs/windows-sysop.md ${QUILLBOX_RELEASE_DIR}/README.TXT @ONLY NEWLINE_STYLE CRLF)
configure_file(examples/sample-node/file-areas.txt ${QUILLBOX_RELEASE_DIR}/AREAS.TXT @ONLY
  NEWLINE_STYLE CRLF)

# The manual pages as plain text: no overstriking, no escape sequences, ASCII only.
find_program(QUILLBOX_GROFF groff REQUIRED)
set(manual_texts)
foreach(page quillbox:QUILLBOX quillbox-stages:QBSTAGES)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 source)
  list(GET page 1 text)
  set(output ${QUILLBOX_RELEASE_DIR}/${text}.TXT)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -man -Tascii -P-c -P-b -P-u \"$1\" | sed 's/$/\\r/' >\"$2\""
      ${QUILLBOX_GROFF} ${PROJECT_SOURCE_DIR}/man/${source}.1 ${output}
    DEPENDS man/${source}.1
    COMMENT "Rendering the ${source} manual page as ${text}.TXT"
    VERBATIM)
  list(APPEND manual_texts ${output})
endforeach()

# The sample upload: a zip of the sample FILE_ID.DIZ, as a caller would send it.
set(sample_upload ${QUILLBOX_RELEASE_DIR}/NEWGAME.ZIP)
add_custom_command(OUTPUT ${sample_upload}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${sample_upload} --format=zip FILE_ID.DIZ
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/examples/sample-node
  DEPENDS examples/sample-node/FILE_ID.DIZ
  COMMENT "Packing the sample upload NEWGAME.ZIP"
  VERBATIM)
add_custom_target(quillbox_release_files ALL DEPENDS ${manual_texts} ${sample_upload})

install(FILES ${QUILLBOX_RELEASE_DIR}/README.TXT ${manual_texts} DESTINATION .)
install(FILES
  examples/sample-node/DOOR.SYS
  examples/sample-node/DESC.SDI
  examples/sample-node/FILE_ID.DIZ
  ${QUILLBOX_RELEASE_DIR}/AREAS.TXT
  ${sample_upload}
  DESTINATION SAMPLE)

# quillbox-1.0-win64.zip or quillbox-1.0-win32.zip, whose files go straight into the folder
# it is unpacked into.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CPACK_PACKAGE_FILE_NAME quillbox-${PROJECT_VERSION}-win64)
else()
  set(CPACK_PACKAGE_FILE_NAME quillbox-${PROJECT_VERSION}-win32)
endif()
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
