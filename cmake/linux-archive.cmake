# libarchive for the Linux stages program as Debian's static archives: libarchive-dev's
# libarchive.a and the static libraries it reads with (zlib, bzip2, liblzma, zstd, lz4, nettle
# for encrypted zip), so that the program loads no shared library and starts as fast as
# QuillBox. The linker takes from them only what the program reaches; the program reads no xar,
# so libxml2 and its ICU are none of it.
#
#     target_link_libraries(program PRIVATE QuillBox::libarchive)

set(quillbox_archive_libraries
  archive:libarchive-dev nettle:nettle-dev lzma:liblzma-dev zstd:libzstd-dev lz4:liblz4-dev bz2:libbz2-dev z:zlib1g-dev)
set(quillbox_archive_paths "")
set(quillbox_archive_missing "")
foreach(entry IN LISTS quillbox_archive_libraries)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 package)
  find_library(QUILLBOX_STATIC_${name} NAMES lib${name}.a)
  if(QUILLBOX_STATIC_${name})
    list(APPEND quillbox_archive_paths ${QUILLBOX_STATIC_${name}})
  else()
    list(APPEND quillbox_archive_missing ${package})
  endif()
endforeach()
if(quillbox_archive_missing)
  list(REMOVE_DUPLICATES quillbox_archive_missing)
  list(JOIN quillbox_archive_missing " " quillbox_archive_missing)
  message(FATAL_ERROR "The static stages program needs the static libraries of the Debian "
                      "packages ${quillbox_archive_missing} (apt-get install ${quillbox_archive_missing})")
endif()
find_path(QUILLBOX_ARCHIVE_INCLUDE_DIR archive.h REQUIRED)

list(POP_FRONT quillbox_archive_paths quillbox_archive_library)
add_library(QuillBox::libarchive STATIC IMPORTED GLOBAL)
set_target_properties(QuillBox::libarchive PROPERTIES
  IMPORTED_LOCATION ${quillbox_archive_library}
  INTERFACE_INCLUDE_DIRECTORIES ${QUILLBOX_ARCHIVE_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "${quillbox_archive_paths};m")
