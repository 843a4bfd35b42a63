# Writes an LHA archive of stored (-lh0-) members with level-0 headers, as old DOS archivers
# made them: there is no LHA writer to install, and a stored member needs no compressor.
#
#     lha_stored ARCHIVE NAME=FILE...
#
# Each member is named NAME and holds the bytes of FILE (at most a few KiB: the checksum is
# worked out in the shell).

# The bytes of a file as decimal numbers, one a line.
lha_bytes() {
    od -An -v -tu1 -- "$1" | tr -s ' ' '\n' | sed '/^$/d'
}

# A number as COUNT little-endian bytes, written as printf escapes.
lha_little_endian() {
    local value=$1 count=$2 text=''
    while [ "$count" -gt 0 ]; do
        text+=$(printf '\\%03o' $((value & 255)))
        value=$((value >> 8))
        count=$((count - 1))
    done
    printf '%s' "$text"
}

# CRC-16 with the reflected polynomial 0xA001 and a start value of 0, over a file's bytes.
lha_crc16() {
    local crc=0 byte bit
    while read -r byte; do
        crc=$((crc ^ byte))
        for bit in 1 2 3 4 5 6 7 8; do
            if ((crc & 1)); then
                crc=$(((crc >> 1) ^ 0xA001))
            else
                crc=$((crc >> 1))
            fi
        done
        : "$bit"
    done < <(lha_bytes "$1")
    echo "$crc"
}

lha_stored() {
    local archive=$1 member name file size header sum byte
    shift
    : >"$archive"
    for member in "$@"; do
        name=${member%%=*}
        file=${member#*=}
        size=$(wc -c <"$file")
        # Method, packed and original size, DOS time and date (1 January 2000, 12:00),
        # attribute, level, name, CRC-16: the bytes the header size and sum cover.
        header=$(mktemp)
        # shellcheck disable=SC2059
        printf -- "-lh0-$(lha_little_endian "$size" 4)$(lha_little_endian "$size" 4)$(
            lha_little_endian $((12 << 11)) 2)$(lha_little_endian $(((20 << 9) | (1 << 5) | 1)) 2)\\040\\000$(
            lha_little_endian "${#name}" 1)%s$(lha_little_endian "$(lha_crc16 "$file")" 2)" \
            "$name" >"$header"
        sum=0
        while read -r byte; do
            sum=$(((sum + byte) & 255))
        done < <(lha_bytes "$header")
        # shellcheck disable=SC2059
        printf "$(lha_little_endian "$(wc -c <"$header")" 1)$(lha_little_endian "$sum" 1)" \
            >>"$archive"
        cat -- "$header" "$file" >>"$archive"
        rm -f -- "$header"
    done
    # The end of the archive: a header of size 0.
    printf '\000' >>"$archive"
}
