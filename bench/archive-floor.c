/* The least a program reading the same upload can hold: a plain libarchive loop over every
 * member's header, skipping all data. */
#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: archive-floor UPLOAD\n", stderr);
        return 2;
    }
    struct archive *reader = archive_read_new();
    archive_read_support_filter_all(reader);
    archive_read_support_format_all(reader);
    if (archive_read_open_filename(reader, argv[1], 10240) != ARCHIVE_OK) {
        fprintf(stderr, "%s\n", archive_error_string(reader));
        return 1;
    }
    struct archive_entry *entry;
    long members = 0;
    int status;
    while ((status = archive_read_next_header(reader, &entry)) == ARCHIVE_OK ||
           status == ARCHIVE_WARN) {
        ++members;
    }
    printf("%ld members\n", members);
    archive_read_free(reader);
    return status == ARCHIVE_EOF ? 0 : 1;
}
