# libarchive for the Windows build, with the zlib, liblzma and libbz2 it reads archives with,
# all static, so the Windows programs need no DLL and no tar.exe beside them.
#
# They are cross-built with this build's own C compiler from Debian's source packages, which
# are fetched into the build tree. Each step is done once: a later build, or a configure from
# scratch in the same build tree, finds them done. Nothing is built until a target links
#
#     target_link_libraries(program PRIVATE QuillBox::libarchive)
#
# or the target windows-archive is built by name.

include(ExternalProject)
enable_language(C)

set(QUILLBOX_DEBIAN_SUITE ""
  CACHE STRING "Debian release the Windows build takes its library sources from (empty: this machine's)")

execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
  OUTPUT_VARIABLE quillbox_archive_host OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE quillbox_archive_result)
if(NOT quillbox_archive_result EQUAL 0 OR NOT quillbox_archive_host)
  message(FATAL_ERROR "${CMAKE_C_COMPILER} -dumpmachine did not name the target system")
endif()

set(quillbox_archive_root ${CMAKE_BINARY_DIR}/windows-archive)
set(quillbox_archive_sources ${quillbox_archive_root}/sources)
set(quillbox_archive_prefix ${quillbox_archive_root}/prefix)
cmake_host_system_information(RESULT quillbox_archive_jobs QUERY NUMBER_OF_LOGICAL_CORES)

# What the autotools and make builds are given; they run with the same compiler as the rest.
set(quillbox_archive_tools
  CC=${CMAKE_C_COMPILER} AR=${CMAKE_AR} RANLIB=${CMAKE_RANLIB} CFLAGS=-O2)

# The source lists are read once, then each package is fetched by its own project's download
# step, so a failure is named after its package; a step's log is printed when it fails.
set(quillbox_archive_fetch ${CMAKE_COMMAND}
  -DAPT_DIR=${quillbox_archive_root}/apt
  -DSOURCES_DIR=${quillbox_archive_sources}
  -DDEBIAN_SUITE=${QUILLBOX_DEBIAN_SUITE})
set(quillbox_archive_script ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-sources.cmake)
ExternalProject_Add(debian-source-lists
  PREFIX ${quillbox_archive_root}
  DOWNLOAD_COMMAND ${quillbox_archive_fetch} -P ${quillbox_archive_script}
  CONFIGURE_COMMAND ""
  BUILD_COMMAND ""
  INSTALL_COMMAND ""
  EXCLUDE_FROM_ALL TRUE
  LOG_DOWNLOAD TRUE LOG_OUTPUT_ON_FAILURE TRUE)

# The settings every library's project shares, after the Debian source package it is built from.
function(quillbox_archive_common package out)
  set(${out}
    PREFIX ${quillbox_archive_root}
    INSTALL_DIR ${quillbox_archive_prefix}
    SOURCE_DIR ${quillbox_archive_sources}/${package}
    DOWNLOAD_COMMAND ${quillbox_archive_fetch} -DPACKAGE=${package} -P ${quillbox_archive_script}
    EXCLUDE_FROM_ALL TRUE
    LOG_DOWNLOAD TRUE LOG_CONFIGURE TRUE LOG_BUILD TRUE LOG_INSTALL TRUE
    LOG_OUTPUT_ON_FAILURE TRUE
    PARENT_SCOPE)
endfunction()

quillbox_archive_common(zlib common)
ExternalProject_Add(windows-zlib
  ${common}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${quillbox_archive_tools} CHOST=${quillbox_archive_host}
    <SOURCE_DIR>/configure --static --prefix=<INSTALL_DIR>
  BUILD_COMMAND make -j${quillbox_archive_jobs} libz.a
  INSTALL_COMMAND make install
  BUILD_BYPRODUCTS <INSTALL_DIR>/lib/libz.a)

# bzip2 has only a makefile, built where its sources are; the library and its header are all
# that is wanted of it.
quillbox_archive_common(bzip2 common)
ExternalProject_Add(windows-bzip2
  ${common}
  BUILD_IN_SOURCE TRUE
  CONFIGURE_COMMAND ""
  BUILD_COMMAND make -j${quillbox_archive_jobs} ${quillbox_archive_tools} libbz2.a
  INSTALL_COMMAND ${CMAKE_COMMAND} -E make_directory <INSTALL_DIR>/lib <INSTALL_DIR>/include
    COMMAND ${CMAKE_COMMAND} -E copy libbz2.a <INSTALL_DIR>/lib/
    COMMAND ${CMAKE_COMMAND} -E copy bzlib.h <INSTALL_DIR>/include/
  BUILD_BYPRODUCTS <INSTALL_DIR>/lib/libbz2.a)

# Only liblzma: the xz tools, scripts, documents and translations are not built.
quillbox_archive_common(xz-utils common)
ExternalProject_Add(windows-xz
  ${common}
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${quillbox_archive_tools}
    <SOURCE_DIR>/configure --host=${quillbox_archive_host} --prefix=<INSTALL_DIR>
      --disable-shared --enable-static --disable-xz --disable-xzdec --disable-lzmadec
      --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls
  BUILD_COMMAND make -j${quillbox_archive_jobs} -C src/liblzma
  INSTALL_COMMAND make -C src/liblzma install
  BUILD_BYPRODUCTS <INSTALL_DIR>/lib/liblzma.a)

# libarchive's own configure runs test programs, so it is given the emulator of this build.
# The one it runs for zlib, whether zlib was built with ZLIB_WINAPI, is answered beforehand: it
# was not, and a Wine that cannot start the program (no 32-bit Wine) still returns 0, which
# would read as yes. Its libraries are named to it, so it cannot take others from the system. Of what it
# could use, only zlib, bzip2 and liblzma are wanted: reading zip, 7z, rar, lha, cab and
# compressed tar needs nothing else; regular expressions serve only its tools. Only the static
# library is built.
set(quillbox_archive_toolchain "")
if(CMAKE_TOOLCHAIN_FILE)
  set(quillbox_archive_toolchain -DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_TOOLCHAIN_FILE})
endif()
set(quillbox_archive_disabled
  OPENSSL MBEDTLS NETTLE CNG LIBB2 LZ4 LZO ZSTD LIBXML2 EXPAT PCREPOSIX LIBGCC ICONV ACL XATTR
  TAR CPIO CAT TEST COVERAGE WERROR)
list(TRANSFORM quillbox_archive_disabled PREPEND -DENABLE_)
list(TRANSFORM quillbox_archive_disabled APPEND :BOOL=OFF)
quillbox_archive_common(libarchive common)
ExternalProject_Add(windows-libarchive
  ${common}
  CMAKE_CACHE_ARGS
    ${quillbox_archive_toolchain}
    -DCMAKE_SYSTEM_NAME:STRING=${CMAKE_SYSTEM_NAME}
    -DCMAKE_SYSTEM_PROCESSOR:STRING=${CMAKE_SYSTEM_PROCESSOR}
    -DCMAKE_C_COMPILER:FILEPATH=${CMAKE_C_COMPILER}
    -DCMAKE_CROSSCOMPILING_EMULATOR:STRING=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DCMAKE_BUILD_TYPE:STRING=Release
    ${quillbox_archive_disabled}
    -DENABLE_ZLIB:BOOL=ON -DENABLE_BZip2:BOOL=ON -DENABLE_LZMA:BOOL=ON
    -DPOSIX_REGEX_LIB:STRING=NONE
    -DZLIB_INCLUDE_DIR:PATH=${quillbox_archive_prefix}/include
    -DZLIB_LIBRARY:FILEPATH=${quillbox_archive_prefix}/lib/libz.a
    -DZLIB_WINAPI:INTERNAL=
    -DZLIB_WINAPI_WITH_LIB:INTERNAL=${quillbox_archive_prefix}/lib/libz.a
    -DBZIP2_INCLUDE_DIR:PATH=${quillbox_archive_prefix}/include
    -DBZIP2_LIBRARY_RELEASE:FILEPATH=${quillbox_archive_prefix}/lib/libbz2.a
    -DLIBLZMA_INCLUDE_DIR:PATH=${quillbox_archive_prefix}/include
    -DLIBLZMA_LIBRARY:FILEPATH=${quillbox_archive_prefix}/lib/liblzma.a
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target archive_static
    -j${quillbox_archive_jobs}
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libarchive/libarchive_static.a
      <INSTALL_DIR>/lib/libarchive.a
    COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/libarchive/archive.h
      <SOURCE_DIR>/libarchive/archive_entry.h <INSTALL_DIR>/include/
  BUILD_BYPRODUCTS <INSTALL_DIR>/lib/libarchive.a)

# The order of the projects. libarchive is configured again only when a library it uses was
# installed again: it waits for their install steps, not for their completion, which a
# configure from scratch marks anew each time.
foreach(library windows-zlib windows-bzip2 windows-xz)
  add_dependencies(${library} debian-source-lists)
  add_dependencies(windows-libarchive ${library})
  ExternalProject_Get_Property(${library} STAMP_DIR)
  ExternalProject_Add_StepDependencies(windows-libarchive configure ${STAMP_DIR}/${library}-install)
endforeach()
add_dependencies(windows-libarchive debian-source-lists)
add_custom_target(windows-archive DEPENDS windows-libarchive)

# The include directory must exist when the build is generated, before anything is built.
file(MAKE_DIRECTORY ${quillbox_archive_prefix}/include)
add_library(QuillBox::libarchive STATIC IMPORTED GLOBAL)
set_target_properties(QuillBox::libarchive PROPERTIES
  IMPORTED_LOCATION ${quillbox_archive_prefix}/lib/libarchive.a
  INTERFACE_INCLUDE_DIRECTORIES ${quillbox_archive_prefix}/include
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  # Its own compressors, then the CryptoAPI it takes random numbers and digests from.
  INTERFACE_LINK_LIBRARIES
    "${quillbox_archive_prefix}/lib/liblzma.a;${quillbox_archive_prefix}/lib/libbz2.a;${quillbox_archive_prefix}/lib/libz.a;advapi32")
add_dependencies(QuillBox::libarchive windows-libarchive)
