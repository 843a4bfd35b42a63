# shellcheck shell=bash
# What a command of this tree needs from Debian, installed when it is missing. Sourced, not run:
#
#     source tools/needs.bash
#     need_packages COMMAND-NAME PACKAGE:PROBE...
#
# A PROBE is a program looked for on PATH, or an absolute path that the package lays down (a
# header, say). Only the packages whose probe fails are installed, with apt-get, when the user
# may install; anyone else is told in one line what to install, and the command stops there,
# before it builds anything.

need_packages() {
    local who=$1 need package probe
    shift
    local missing=()
    for need in "$@"; do
        package=${need%%:*}
        probe=${need#*:}
        if [[ $probe == /* ]]; then
            [ -e "$probe" ] && continue
        else
            command -v "$probe" >/dev/null 2>&1 && continue
        fi
        missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null 2>&1; then
        echo "$who: missing the Debian packages ${missing[*]}; install them as root: apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "$who: installing the missing Debian packages ${missing[*]}"
    # A fresh machine may hold no package lists yet.
    if ! apt-get update -qq ||
        ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "${missing[@]}" >/dev/null; then
        echo "$who: could not install ${missing[*]} with apt-get (see its messages above)" >&2
        return 1
    fi
}

# What building the two programs needs; the commands that source this file add their own.
# shellcheck disable=SC2034
# The stages program links libarchive statically, with the static libraries of what it reads
# with: the compressors and nettle for encrypted zip (libarchive-dev itself depends on none of
# them).
build_needs=(cmake:cmake g++:g++ make:make libarchive-dev:/usr/include/archive.h
    libzstd-dev:/usr/include/zstd.h liblz4-dev:/usr/include/lz4.h
    liblzma-dev:/usr/include/lzma.h libbz2-dev:/usr/include/bzlib.h zlib1g-dev:/usr/include/zlib.h
    nettle-dev:/usr/include/nettle/nettle-meta.h)
