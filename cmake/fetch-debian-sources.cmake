# Fetches a Debian source package with apt-get and unpacks it, patches applied. Run with
# cmake -P, given:
#   APT_DIR      where apt keeps its source list, its lists and its cache for this build
#   SOURCES_DIR  where the package is unpacked, as SOURCES_DIR/<package>
#   PACKAGE      the source package; without it, the source lists are read (once, first)
#   DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR, DEBIAN_SUITE  the archive to take them from
#
# apt is pointed at a source list, lists and a cache of the build's own, so the machine's own
# apt set-up is read for nothing and left as it was; running as root is not needed.

foreach(var APT_DIR SOURCES_DIR DEBIAN_MIRROR DEBIAN_SECURITY_MIRROR DEBIAN_SUITE)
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

if(NOT DEFINED PACKAGE)
  file(MAKE_DIRECTORY ${APT_DIR}/sources.list.d ${APT_DIR}/lists/partial
       ${APT_DIR}/cache/archives/partial)
  file(WRITE ${APT_DIR}/sources.list "")
  file(WRITE ${APT_DIR}/sources.list.d/debian-sources.sources
"Types: deb-src
URIs: ${DEBIAN_MIRROR}
Suites: ${DEBIAN_SUITE} ${DEBIAN_SUITE}-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: ${DEBIAN_SECURITY_MIRROR}
Suites: ${DEBIAN_SUITE}-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
")
  execute_process(COMMAND apt-get ${apt_options} update
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Debian source lists of ${DEBIAN_SUITE} could not be read from "
                        "${DEBIAN_MIRROR} and ${DEBIAN_SECURITY_MIRROR}:\n${output}")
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
  message(FATAL_ERROR "Debian source package ${package} is not in the lists of "
                      "${DEBIAN_SUITE} at ${DEBIAN_MIRROR}")
endif()
# The newest first; a mirror that lists a version whose files it does not hold yet (seen
# with the security archive) still gives the one before.
set(download ${SOURCES_DIR}/download/${package})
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
execute_process(COMMAND dpkg-source -x ${dsc} ${unpacked}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Debian source package ${package} ${fetched} could not be unpacked:\n"
                      "${output}")
endif()
file(REMOVE_RECURSE ${download})
file(WRITE ${unpacked}.version "${fetched}\n")
message(STATUS "Debian source package ${package} ${fetched}")
