# Fetches a Debian source package with apt-get and unpacks it, patches applied. Run with
# cmake -P, given:
#   APT_DIR      where apt keeps its source list, its lists and its cache for this build
#   SOURCES_DIR  where the package is unpacked, as SOURCES_DIR/<package>
#   PACKAGE      the source package; without it, the source lists are read (once, first)
#   DEBIAN_SUITE the Debian release to take them from; empty: the machine's own
#
# The archives are those the machine's own apt sources name for that release. apt is pointed at
# a source list, lists and a cache of the build's own, so the machine's apt set-up is only read,
# never changed.

foreach(var APT_DIR SOURCES_DIR DEBIAN_SUITE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "fetch-debian-sources.cmake: ${var} is not given")
  endif()
endforeach()

foreach(tool apt-get apt-cache dpkg-source)
  find_program(tool_path ${tool} NO_CACHE)
  if(NOT tool_path)
    message(FATAL_ERROR "Debian sources for the Windows archive libraries: ${tool} is not "
                        "installed (dpkg-source is in the Debian package dpkg-dev)")
  endif()
  unset(tool_path)
endforeach()

set(apt_options
  -o Dir::Etc::SourceList=${APT_DIR}/sources.list
  -o Dir::Etc::SourceParts=${APT_DIR}/sources.list.d
  -o Dir::State::Lists=${APT_DIR}/lists
  -o Dir::Cache=${APT_DIR}/cache)

# The machine's own Debian entries of its release (SUITE, SUITE-updates, SUITE-security), as
# deb-src entries for the same archives, in apt's one-line and deb822 forms.
function(machine_source_entries suite out_lines out_stanzas)
  set(suite_pattern "^${suite}(-[a-z]+)?$")
  execute_process(COMMAND apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d
    OUTPUT_VARIABLE paths)
  string(REGEX MATCH "list='([^']*)'" _ "${paths}")
  set(list_file "${CMAKE_MATCH_1}")
  string(REGEX MATCH "parts='([^']*)'" _ "${paths}")
  set(parts_dir "${CMAKE_MATCH_1}")
  file(GLOB list_files ${parts_dir}/*.list)
  file(GLOB deb822_files ${parts_dir}/*.sources)
  if(EXISTS "${list_file}")
    list(PREPEND list_files "${list_file}")
  endif()

  set(lines "")
  foreach(file IN LISTS list_files)
    file(STRINGS ${file} entries REGEX "^[ \t]*deb[ \t]")
    foreach(entry IN LISTS entries)
      string(REGEX REPLACE "^[ \t]*deb[ \t]+(\\[[^]]*\\][ \t]+)?" "" rest "${entry}")
      string(REGEX MATCH "^[^ \t]+[ \t]+([^ \t]+)" _ "${rest}")
      if(CMAKE_MATCH_1 MATCHES "${suite_pattern}")
        string(REGEX REPLACE "^[ \t]*deb" "deb-src" entry "${entry}")
        string(APPEND lines "${entry}\n")
      endif()
    endforeach()
  endforeach()

  set(stanzas "")
  foreach(file IN LISTS deb822_files)
    file(READ ${file} text)
    string(REGEX MATCHALL "[^\n]*\n" text_lines "${text}\n\n")
    set(stanza "")
    set(suites "")
    set(is_deb FALSE)
    set(enabled TRUE)
    foreach(line IN LISTS text_lines)
      if(line MATCHES "^#")
        continue()
      endif()
      if(NOT line MATCHES "^[ \t]*\n$")
        if(line MATCHES "^Types:(.*)\n$")
          if(" ${CMAKE_MATCH_1} " MATCHES "[ \t]deb[ \t]")
            set(is_deb TRUE)
          endif()
          string(APPEND stanza "Types: deb-src\n")
        elseif(line MATCHES "^Suites:(.*)\n$")
          string(REGEX MATCHALL "[^ \t]+" suites "${CMAKE_MATCH_1}")
          list(FILTER suites INCLUDE REGEX "${suite_pattern}")
          list(JOIN suites " " suite_list)
          string(APPEND stanza "Suites: ${suite_list}\n")
        elseif(line MATCHES "^Enabled:[ \t]*[Nn][Oo]")
          set(enabled FALSE)
        else()
          string(APPEND stanza "${line}")
        endif()
        continue()
      endif()
      if(is_deb AND enabled AND suites)
        string(APPEND stanzas "${stanza}\n")
      endif()
      set(stanza "")
      set(suites "")
      set(is_deb FALSE)
      set(enabled TRUE)
    endforeach()
  endforeach()
  set(${out_lines} "${lines}" PARENT_SCOPE)
  set(${out_stanzas} "${stanzas}" PARENT_SCOPE)
endfunction()

if(NOT DEFINED PACKAGE)
  file(MAKE_DIRECTORY ${APT_DIR}/sources.list.d ${APT_DIR}/lists/partial
       ${APT_DIR}/cache/archives/partial)
  if(DEBIAN_SUITE)
    set(suite ${DEBIAN_SUITE})
  else()
    file(STRINGS /etc/os-release suite REGEX "^VERSION_CODENAME=")
    string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" suite "${suite}")
  endif()
  machine_source_entries("${suite}" lines stanzas)
  if(NOT lines AND NOT stanzas)
    message(FATAL_ERROR "Debian sources for the Windows archive libraries: the machine's apt "
                        "sources name no archive of the release '${suite}'")
  endif()
  file(WRITE ${APT_DIR}/sources.list "${lines}")
  file(WRITE ${APT_DIR}/sources.list.d/debian-sources.sources "${stanzas}")
  execute_process(COMMAND apt-get ${apt_options} update
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Debian source lists of ${suite} could not be read:\n${output}")
  endif()
  return()
endif()

# Every version of PACKAGE that the lists hold, newest first.
function(source_versions package out)
  execute_process(COMMAND apt-cache ${apt_options} showsrc --only-source ${package}
    OUTPUT_VARIABLE text ERROR_QUIET)
  string(REGEX MATCHALL "\nVersion: [^\n]+" lines "\n${text}")
  set(versions "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\nVersion: " "" version "${line}")
    list(APPEND versions "${version}")
  endforeach()
  list(REMOVE_DUPLICATES versions)
  set(sorted "")
  foreach(version IN LISTS versions)
    set(at 0)
    foreach(other IN LISTS sorted)
      execute_process(COMMAND dpkg --compare-versions "${version}" gt "${other}"
        RESULT_VARIABLE newer)
      if(newer EQUAL 0)
        break()
      endif()
      math(EXPR at "${at} + 1")
    endforeach()
    list(INSERT sorted ${at} "${version}")
  endforeach()
  set(${out} "${sorted}" PARENT_SCOPE)
endfunction()

set(package ${PACKAGE})
set(unpacked ${SOURCES_DIR}/${package})
if(EXISTS ${unpacked}.version)
  return()
endif()
source_versions(${package} versions)
if(NOT versions)
  message(FATAL_ERROR "Debian source package ${package} is not in the source lists")
endif()
# The newest first; a mirror that lists a version whose files it does not hold yet (seen
# with the security archive) still gives the one before.
set(download ${SOURCES_DIR}/${package}.download)
set(fetched "")
set(failures "")
foreach(version IN LISTS versions)
  file(REMOVE_RECURSE ${download})
  file(MAKE_DIRECTORY ${download})
  execute_process(COMMAND apt-get ${apt_options} source --download-only ${package}=${version}
    WORKING_DIRECTORY ${download}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    set(fetched ${version})
    break()
  endif()
  string(APPEND failures "--- ${package} ${version}:\n${output}\n")
endforeach()
if(NOT fetched)
  message(FATAL_ERROR "Debian source package ${package} could not be fetched "
                      "(tried ${versions}):\n${failures}")
endif()
file(GLOB dsc ${download}/*.dsc)
file(REMOVE_RECURSE ${unpacked})
execute_process(COMMAND dpkg-source --no-copy -x ${dsc} ${unpacked}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Debian source package ${package} ${fetched} could not be unpacked:\n"
                      "${output}")
endif()
file(REMOVE_RECURSE ${download})
file(WRITE ${unpacked}.version "${fetched}\n")
list(GET versions 0 newest)
if(fetched STREQUAL newest)
  message(STATUS "Debian source package ${package} ${fetched}")
else()
  message(STATUS "Debian source package ${package} ${fetched} (${newest} is listed, but its "
                 "files could not be fetched)")
endif()
