/*
 * Checks how the first stage finds a description inside an uploaded archive, using real archives
 * built in a temporary directory. Members are written to disk, packed by the installed archivers
 * or by the tar helpers here, and then read through search_in, which opens them as the system
 * does. The resulting search carries a state, a reason, the first wanted regular member's data and
 * a flag for wanted members that are not regular files. Cases cover formats, links, size and time
 * bounds, damage, encryption and files that are no archive. FailingInput replaces the file where a
 * read error is needed.
 */
#include "stages/posix/posix_system.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "stages/archive_reader.hpp"

namespace quillbox::stages {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The most bytes a description may have. A search may return one byte more, which lets a caller
// tell a text that just fits from one that is too long.
constexpr std::size_t limit = 1000;

// Matches the ending only and in capitals, so MAIN.DIZ is wanted while NAME.DIZ.TXT is not.
bool wants_diz(std::string_view name) {
    return name.ends_with(".DIZ");
}

// Far beyond what any archive here holds.
ArchiveBounds unbounded() {
    // One tebibyte and one hour. The deadline counts from this call, so bounds should be made
    // fresh for each search rather than kept.
    return {std::uint64_t{1} << 40, std::chrono::steady_clock::now() + std::chrono::hours(1)};
}

// The archive as the first stage reads it, through the system's own opening of the file.
ArchiveSearch search_in(const std::string& archive, const ArchiveBounds& bounds = unbounded()) {
    PosixSystem system({});
    return system.read_archive(archive, wants_diz, limit, bounds);
}

bool tool_exists(const std::string& tool) {
    // command -v is the shell's own lookup, with exit status 0 only if the name is found. The
    // redirections keep the probe out of the test output.
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The archivers are the ones a board's callers use, so the archives are made by them.
std::optional<std::string> seven_zip() {
    for (const char* tool : {"7zz", "7z"}) {
        if (tool_exists(tool)) {
            // The switches turn off the progress display, answer questions with yes and store
            // symbolic links as links, which the link tests depend on.
            return std::string(tool) + " a -bd -y -snl";
        }
    }
    return std::nullopt;
}

// The archiver's command line when the tool it needs is there.
std::optional<std::string> tool_if(const std::string& tool, const std::string& command) {
    return tool_exists(tool) ? std::optional(command) : std::nullopt;
}

// Bytes that no compressor shrinks much, so that cutting the archive cuts the member's data.
std::string scrambled(std::size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on each run, so archive sizes and cut points stay put. The
    // unsigned state wraps at 32 bits by design, and its top byte is used because the low bits of
    // such a generator repeat after short periods.
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Gives each test a directory of its own. Members go into its "in" subdirectory and archives
// beside it, so an archiver never finds its own output among the members.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quillbox-archive.XXXXXX").string();
        // mkdtemp overwrites the X characters in place, which is why the pattern is a modifiable
        // string and is copied to root_ only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(root_ / "in");
    }
    void TearDown() override { fs::remove_all(root_); }

    void put(const std::string& name, const std::string& bytes) {
        const fs::path path = root_ / "in" / name;
        // Lets a name contain directories, such as docs/README.TXT.
        fs::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the bytes are on disk
        // before a command reads them.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Runs the command in the directory of the members.
    void shell(const std::string& command) {
        // Changing directory first makes the archive hold bare member names instead of full
        // temporary paths.
        const std::string line = "cd '" + (root_ / "in").string() + "' && " + command;
        // A fatal assertion leaves only this helper: the test is marked as failed, but its next
        // statements still run.
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    // Runs the archiver on the members, making root/archive.
    void make(const std::string& archiver, const std::string& archive, const std::string& members) {
        // The member list is not quoted, so the shell splits it into names and it can also carry
        // options. Error output is left visible.
        shell(archiver + " '" + path(archive) + "' " + members + " >/dev/null");
    }

    std::string path(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
};

struct Format {
    const char* name;
    const char* archive;
    // The archiver's command line up to the archive's name, or nothing when it is missing.
    std::optional<std::string> archiver;
    // Whether the archiver stores a symbolic link as a link.
    bool keeps_links;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter in readable form.
void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

std::vector<Format> formats() {
    // Only the entries with a probe can be skipped. The plain zip, tar, gzip, bzip2 and xz
    // commands are taken as present, and a machine lacking one fails the tests.
    return {
        {"zip", "UPLOAD.ZIP", "zip -q -y", true},
        {"sevenzip", "UPLOAD.7Z", seven_zip(), true},
        {"tar", "UPLOAD.TAR", "tar -cf", true},
        {"tar_gzip", "UPLOAD.TGZ", "tar -czf", true},
        {"tar_bzip2", "UPLOAD.TAR.BZ2", "tar -cjf", true},
        {"tar_xz", "UPLOAD.TXZ", "tar -cJf", true},
        {"tar_lzma", "UPLOAD.TLZ", tool_if("lzma", "tar --lzma -cf"), true},
        {"tar_zstd", "UPLOAD.TZST", tool_if("zstd", "tar --zstd -cf"), true},
        {"tar_lz4", "UPLOAD.TAR.LZ4", tool_if("lz4", "tar -I lz4 -cf"), true},
        {"cab", "UPLOAD.CAB", tool_exists("gcab") ? std::optional("gcab -c") : std::nullopt, false},
    };
}

class ArchiveFormatTest : public ArchiveTest, public ::testing::WithParamInterface<Format> {
  protected:
    void SetUp() override {
        // The base must run first, since this override replaces it and the test needs its
        // directory.
        ArchiveTest::SetUp();
        if (!GetParam().archiver) {
            // Skipping in SetUp keeps the test body from running, so the bodies may dereference
            // the archiver without a check.
            GTEST_SKIP() << "no archiver for " << GetParam().name;
        }
    }
};

// Two members are wanted, so the result shows both that the first one wins and that the second
// one's data is not added to it.
TEST_P(ArchiveFormatTest, GivesTheDataOfTheFirstWantedMemberOnly) {
    put("GAME.EXE", "MZ program");
    put("MAIN.DIZ", "Great game\r\nby someone\r\n");
    put("SECOND.DIZ", "Not this one\r\n");
    put("docs/README.TXT", "read me");
    make(*GetParam().archiver, GetParam().archive, "GAME.EXE MAIN.DIZ SECOND.DIZ docs/README.TXT");

    const auto search = search_in(path(GetParam().archive));

    ASSERT_EQ(search.state, ArchiveState::readable);
    EXPECT_FALSE(search.not_regular_found);
    EXPECT_EQ(search.first_regular_data, "Great game\r\nby someone\r\n");
}

TEST_P(ArchiveFormatTest, FindsNothingWhenNoMemberIsWanted) {
    put("GAME.EXE", "MZ program");
    put("docs/FILE_ID.TXT", "read me");
    make(*GetParam().archiver, GetParam().archive, "GAME.EXE docs/FILE_ID.TXT");

    const auto search = search_in(path(GetParam().archive));

    ASSERT_EQ(search.state, ArchiveState::readable);
    EXPECT_FALSE(search.not_regular_found);
    EXPECT_EQ(search.first_regular_data, std::nullopt);
}

std::vector<Format> link_formats() {
    std::vector<Format> kept;
    for (const auto& format : formats()) {
        if (format.keeps_links) {
            kept.push_back(format);
        }
    }
    return kept;
}

// A suite of its own, so that it can be instantiated with only the formats that keep links.
class ArchiveLinkTest : public ArchiveFormatTest {};

TEST_P(ArchiveLinkTest, SymbolicLinkMemberIsNotRegularAndGivesNoData) {
    put("FILE_ID.DIZ", "the real one");
    fs::create_symlink("FILE_ID.DIZ", root_ / "in" / "LINK.DIZ");
    make(*GetParam().archiver, GetParam().archive, "FILE_ID.DIZ LINK.DIZ");
    // A prefix rather than a suffix, so that the archive keeps the extension from which an
    // archiver may choose its format.
    const std::string only_link = std::string("LINK-") + GetParam().archive;
    make(*GetParam().archiver, only_link, "LINK.DIZ");

    const auto both = search_in(path(GetParam().archive));
    ASSERT_EQ(both.state, ArchiveState::readable);
    // The flag is set although a regular member also gave its data; the two results do not exclude
    // each other.
    EXPECT_TRUE(both.not_regular_found);
    EXPECT_EQ(both.first_regular_data, "the real one");

    const auto link = search_in(path(only_link));
    ASSERT_EQ(link.state, ArchiveState::readable);
    EXPECT_TRUE(link.not_regular_found);
    EXPECT_EQ(link.first_regular_data, std::nullopt);
}

// Test names may hold only letters, digits and underscores, which is why the formats are called
// tar_gzip and the like.
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveFormatTest, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Formats, ArchiveLinkTest, ::testing::ValuesIn(link_formats()),
                         [](const auto& info) { return std::string(info.param.name); });

// One ustar header block with its data, padded to whole blocks.
std::string tar_member(const std::string& name, char type, const std::string& link,
                       const std::string& data) {
    // Starts as all NULs, so fields that are not filled in below are already valid and text fields
    // are terminated.
    std::string header(512, '\0');
    const auto put_field = [&](std::size_t at, const std::string& value) {
        // Overwrites as many bytes as the value has, which keeps the header at 512. Nothing checks
        // the field's width: a name above 100 bytes would run into the next field.
        header.replace(at, value.size(), value);
    };
    char size[13];
    // Eleven octal digits and a NUL: 22 bytes of data give 00000000026.
    std::snprintf(size, sizeof size, "%011zo", data.size());
    put_field(0, name);
    put_field(100, "0000644");
    put_field(108, "0000000");
    put_field(116, "0000000");
    put_field(124, size);
    put_field(136, "00000000000");
    header[156] = type;
    put_field(157, link);
    // The length is passed because the text contains a NUL. The literal is split because \0
    // followed by 00 would be read as one octal escape.
    put_field(257, std::string("ustar\0"
                               "00",
                               8));
    // The checksum is defined over the header with its own field blank, so the blanks go in first
    // and the sum is taken after the other fields are set.
    put_field(148, "        ");
    unsigned sum = 0;
    for (const char byte : header) {
        sum += static_cast<unsigned char>(byte);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    // Six octal digits and the NUL; the eighth byte keeps its blank, as the format has it.
    put_field(148, std::string(checksum, 7));
    std::string padded = data;
    // Rounds up to whole blocks: 22 bytes become 512, while no data stays at 0 and adds no block.
    padded.resize((data.size() + 511) / 512 * 512, '\0');
    return header + padded;
}

TEST_F(ArchiveTest, TarHardLinkMemberIsNotRegular) {
    put("FILE_ID.DIZ", "first name of the data");
    fs::create_hard_link(root_ / "in" / "FILE_ID.DIZ", root_ / "in" / "SECOND.DIZ");
    make("tar -cf", "LINKED.TAR", "FILE_ID.DIZ SECOND.DIZ");
    // A link whose header also gives the data's size, as a pax writer may make it: libarchive
    // then calls the member a regular file, with a link target.
    std::string record = " path=SECOND.DIZ\n";
    // A pax record starts with its own length, digits included. The text here has 17 bytes and two
    // digits make 19, giving "19 path=SECOND.DIZ". Adding 2 is right only while the total has two
    // digits.
    record = std::to_string(record.size() + 2) + record;
    // The 1024 NULs at the end are the two empty blocks that close a tar.
    std::ofstream(path("SIZED.TAR"), std::ios::binary)
        << tar_member("FILE_ID.DIZ", '0', "", "first name of the data")
        << tar_member("PaxHeaders/SECOND.DIZ", 'x', "", record)
        << tar_member("SECOND.DIZ", '1', "FILE_ID.DIZ", "first name of the data")
        << std::string(1024, '\0');

    for (const char* archive : {"LINKED.TAR", "SIZED.TAR"}) {
        const auto search = search_in(path(archive));
        ASSERT_EQ(search.state, ArchiveState::readable) << archive;
        EXPECT_TRUE(search.not_regular_found) << archive;
        EXPECT_EQ(search.first_regular_data, "first name of the data") << archive;
    }
}

// A member whose name does not fit the ustar header, as GNU tar writes it: the name first, as the
// data of a member of its own.
std::string long_named_member(const std::string& name, char type, const std::string& link,
                              const std::string& data) {
    // The L member's data is the full name with a closing NUL. The header after it holds only the
    // first 99 characters, which fit its 100-byte field; a reader takes the full name instead. The
    // link target is not extended and must fit by itself.
    return tar_member("././@LongLink", 'L', "", name + '\0') +
           tar_member(name.substr(0, 99), type, link, data);
}

TEST_F(ArchiveTest, ArchiveOfManyLongNamedMembersGivesTheFirstWantedOne) {
    // Enough members to show whether the search copes with a long run of names. The wanted one
    // comes after 10000 others, and their names contain .DIZ but end in .TXT.
    constexpr int members = 20000;
    const std::string long_part(300, 'n');
    {
        // The enclosing block closes the stream, so the file is complete before it is read back
        // and compressed below.
        std::ofstream out(path("MANY.TAR"), std::ios::binary);
        for (int number = 0; number < members; ++number) {
            const std::string name = long_part + std::to_string(number);
            if (number == members / 2) {
                out << tar_member("FIRST.DIZ", '0', "", "the first one");
            }
            out << long_named_member(name + ".DIZ.TXT", '0', "", "not wanted");
        }
        out << tar_member("LATER.DIZ", '0', "", "a later one") << std::string(1024, '\0');
    }
    // The same, with a link near the end.
    {
        std::ifstream in(path("MANY.TAR"), std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        // Removes the closing blocks, since a reader would stop there and never reach the link
        // appended next.
        bytes.resize(bytes.size() - 1024);
        std::ofstream(path("MANY-LINKED.TAR"), std::ios::binary)
            << bytes << long_named_member(long_part + ".DIZ", '2', "FIRST.DIZ", "")
            << std::string(1024, '\0');
    }
    shell("gzip -c '" + path("MANY.TAR") + "' > '" + path("MANY.TGZ") + "'");

    for (const char* archive : {"MANY.TAR", "MANY.TGZ"}) {
        const auto search = search_in(path(archive));
        ASSERT_EQ(search.state, ArchiveState::readable) << archive;
        EXPECT_FALSE(search.not_regular_found) << archive;
        EXPECT_EQ(search.first_regular_data, "the first one") << archive;
    }
    const auto linked = search_in(path("MANY-LINKED.TAR"));
    ASSERT_EQ(linked.state, ArchiveState::readable);
    // The link comes long after the first description, so the search has to go on to the end of
    // the archive even when it already has its data.
    EXPECT_TRUE(linked.not_regular_found);
    EXPECT_EQ(linked.first_regular_data, "the first one");
}

struct SizeCase {
    const char* archiver;
    const char* archive;
    std::size_t size;
};

void PrintTo(const SizeCase& size_case, std::ostream* out) {
    *out << size_case.archive << " with a member of " << size_case.size << " bytes";
}

class ArchiveLimitTest : public ArchiveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ArchiveLimitTest, ReadsAtMostOneByteMoreThanTheLimit) {
    const std::string bytes = scrambled(GetParam().size);
    put("BIG.DIZ", bytes);
    make(GetParam().archiver, GetParam().archive, "BIG.DIZ");

    const auto search = search_in(path(GetParam().archive));

    ASSERT_EQ(search.state, ArchiveState::readable);
    // substr stops at the end of the text, so one check serves all sizes: 999 and 1000 bytes come
    // back whole, 1001 also whole, and 100007 is cut to 1001.
    EXPECT_EQ(search.first_regular_data, bytes.substr(0, limit + 1));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ArchiveLimitTest,
                         ::testing::Values(SizeCase{"tar -czf", "A.TGZ", limit - 1},
                                           SizeCase{"tar -czf", "A.TGZ", limit},
                                           SizeCase{"tar -czf", "A.TGZ", limit + 1},
                                           SizeCase{"tar -czf", "A.TGZ", 100 * limit + 7},
                                           SizeCase{"zip -q", "A.ZIP", 100 * limit + 7}));

TEST_F(ArchiveTest, ArchiveWithoutMembersIsReadable) {
    // An empty name list makes a tar of closing blocks only. It is still an archive, unlike the
    // file of no bytes in WhatHoldsNoArchiveIsNotAnArchive.
    make("tar -cf", "EMPTY.TAR", "--files-from /dev/null");

    const auto search = search_in(path("EMPTY.TAR"));

    EXPECT_EQ(search.state, ArchiveState::readable);
    EXPECT_FALSE(search.not_regular_found);
    EXPECT_EQ(search.first_regular_data, std::nullopt);
}

// Lets a failed comparison print the state in words. There is no default branch, so a compiler can
// warn when a new state is not handled.
std::string_view name_of(ArchiveState state) {
    switch (state) {
        case ArchiveState::readable:
            return "readable";
        case ArchiveState::not_an_archive:
            return "not an archive";
        case ArchiveState::kind_not_read:
            return "kind not read";
        case ArchiveState::damaged:
            return "damaged";
        case ArchiveState::encrypted:
            return "encrypted";
        case ArchiveState::gave_up:
            return "gave up";
    }
    return "?";
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take the bytes as they are, without skipping blanks. A file that
    // cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// A tar.bz2 of a few kilobytes whose first member claims the given number of 64 MiB runs of
// zeros, with FILE_ID.DIZ after it: bzip2 streams one after another are one stream to a
// reader, so the zeros are compressed once and repeated, never written out.
class ArchiveBoundsTest : public ArchiveTest {
  protected:
    void make_zeros_upload(const std::string& archive, std::uint64_t runs);
};

void ArchiveBoundsTest::make_zeros_upload(const std::string& archive, std::uint64_t runs) {
    constexpr std::uint64_t run = 64 << 20;
    // Made without data, because tar_member would need the zeros in memory to state their size.
    std::string header = tar_member("ZEROS.BIN", '0', "", "");
    char size[13];
    std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(runs * run));
    header.replace(124, 11, size, 11);
    // The size field was changed after tar_member had summed the header, so the sum is taken
    // again, with its own field blanked first as before.
    header.replace(148, 8, "        ");
    unsigned sum = 0;
    for (const char byte : header) {
        sum += static_cast<unsigned char>(byte);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06o", sum);
    header.replace(148, 7, checksum, 7);
    put("HEAD.TAR", header);
    // Holds the description and the closing blocks; it is compressed separately so that it can
    // follow the zeros.
    put("TAIL.TAR", tar_member("FILE_ID.DIZ", '0', "", "Zeros\r\n") + std::string(1024, '\0'));
    const std::string out = path(archive);
    // The order of the pieces is the order in the tar: header, zeros, tail. The first redirection
    // creates the file and the later ones append, and && stops at the first step that fails.
    shell("bzip2 -c HEAD.TAR > '" + out + "' && head -c " + std::to_string(run) +
          " /dev/zero | bzip2 -c > ZEROS.BZ2 && for run in $(seq " + std::to_string(runs) +
          "); do cat ZEROS.BZ2; done >> '" + out + "' && bzip2 -c TAIL.TAR >> '" + out + "'");
}

TEST_F(ArchiveBoundsTest, AMemberClaimingGigabytesGivesUpAtTheDecompressionLimitOrTheTimeLimit) {
    // Within the bounds the same shape gives its FILE_ID.DIZ.
    make_zeros_upload("SMALL.TBZ", 1);
    // Shows that an archive built this way can be read, so the refusals below come from the bounds
    // and not from its shape.
    const auto small = search_in(path("SMALL.TBZ"));
    ASSERT_EQ(name_of(small.state), name_of(ArchiveState::readable)) << small.reason;
    EXPECT_EQ(small.first_regular_data, "Zeros\r\n");

    make_zeros_upload("ZEROS.TBZ", 160);  // 10 GiB
    EXPECT_LT(fs::file_size(root_ / "ZEROS.TBZ"), 64u * 1024);
    const auto started = std::chrono::steady_clock::now();
    // The limit of 96 MiB falls within the second run of 64 MiB, well before the description, and
    // the deadline is too far off to matter.
    const auto by_size = search_in(path("ZEROS.TBZ"), {std::uint64_t{96} << 20, started + 1h});
    EXPECT_EQ(name_of(by_size.state), name_of(ArchiveState::gave_up));
    EXPECT_EQ(by_size.reason, "the limit of 96 MiB decompressed was reached");
    EXPECT_EQ(by_size.first_regular_data, std::nullopt);

    // The reverse: the size limit is out of reach and one second is allowed. How much is
    // decompressed by then depends on the machine, so only the two ends of the reason are
    // compared.
    const auto by_time = search_in(path("ZEROS.TBZ"),
                                   {std::uint64_t{1} << 40, std::chrono::steady_clock::now() + 1s});
    EXPECT_EQ(name_of(by_time.state), name_of(ArchiveState::gave_up));
    EXPECT_TRUE(by_time.reason.starts_with("the time ran out after ")) << by_time.reason;
    EXPECT_TRUE(by_time.reason.ends_with(" MiB decompressed")) << by_time.reason;
}

TEST_F(ArchiveTest, AnUploadThatIsALinkOrAFifoWhenItIsOpenedIsNoArchive) {
    put("FILE_ID.DIZ", "Through the link\r\n");
    make("zip -q", "REAL.ZIP", "FILE_ID.DIZ");
    // The zip is read under its own name first, so the later refusal is due to the link alone.
    ASSERT_EQ(search_in(path("REAL.ZIP")).first_regular_data, "Through the link\r\n");
    fs::create_symlink(root_ / "REAL.ZIP", root_ / "UPLOAD.ZIP");
    // Nothing ever writes to this FIFO, so an opening that waits for a writer would hang the test.
    ASSERT_EQ(::mkfifo(path("FIFO.ZIP").c_str(), 0600), 0);

    for (const char* name : {"UPLOAD.ZIP", "FIFO.ZIP"}) {
        const auto search = search_in(path(name));
        EXPECT_EQ(name_of(search.state), name_of(ArchiveState::not_an_archive)) << name;
        EXPECT_EQ(search.first_regular_data, std::nullopt) << name;
    }
}

// The file starts like the plain program in WhatHoldsNoArchiveIsNotAnArchive; only the zip behind
// the stub makes it an archive.
TEST_F(ArchiveTest, ASelfExtractingZipGivesItsFileIdDiz) {
    put("FILE_ID.DIZ", "Unpacks itself\r\n");
    put("GAME.EXE", scrambled(5000));
    make("zip -q", "PLAIN.ZIP", "FILE_ID.DIZ GAME.EXE");
    // A program's stub before the zip, and the zip's offsets made to count from the file's
    // start, as a self-extractor is made.
    std::ofstream(path("GAME-SFX.EXE"), std::ios::binary)
        << std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10) + scrambled(20000)
        << read_whole(path("PLAIN.ZIP"));
    shell("zip -q -A '" + path("GAME-SFX.EXE") + "'");

    const auto search = search_in(path("GAME-SFX.EXE"));
    ASSERT_EQ(name_of(search.state), name_of(ArchiveState::readable)) << search.reason;
    EXPECT_EQ(search.first_regular_data, "Unpacks itself\r\n");
}

// Python's zipfile stores a name beyond ASCII in UTF-8, which libarchive cannot convert to
// this program's locale: a warning, on a header that is whole all the same.
TEST_F(ArchiveTest, AMemberNameThatCannotBeConvertedIsOnlyAWarning) {
    shell(
        "python3 -c 'import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
        "    z.writestr(\"CAF\\u00c9.TXT\", \"menu\")\n"
        "    z.writestr(\"FILE_ID.DIZ\", \"Star Trader\")\n"
        "' '" +
        path("NAMES.ZIP") + "'");

    const auto search = search_in(path("NAMES.ZIP"));

    EXPECT_EQ(search.state, ArchiveState::readable) << search.reason;
    EXPECT_EQ(search.first_regular_data, "Star Trader");
}

// An upload held in memory whose reads fail from a given offset on, as a disk or a share fails.
class FailingInput : public ArchiveInput {
  public:
    FailingInput(std::string bytes, std::size_t fails_from)
        : bytes_(std::move(bytes)), fails_from_(fails_from) {}

    std::int64_t read(void* buffer, std::size_t size) override {
        if (position_ >= fails_from_) {
            return -1;
        }
        // A read is cut short at the failing offset, so the good bytes arrive first. With
        // fails_from_ at 100, a request for 4096 bytes at the start gives 100 and the next one
        // gives -1.
        const std::size_t count =
            std::min({size, bytes_.size() - position_, fails_from_ - position_});
        std::memcpy(buffer, bytes_.data() + position_, count);
        position_ += count;
        return static_cast<std::int64_t>(count);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const std::int64_t base = whence == SEEK_SET   ? 0
                                  : whence == SEEK_CUR ? static_cast<std::int64_t>(position_)
                                                       : static_cast<std::int64_t>(bytes_.size());
        // Clamping keeps the position within the bytes, so the unsigned subtraction in read cannot
        // wrap. Seeking back before the failing offset makes reads succeed again.
        position_ = static_cast<std::size_t>(
            std::clamp<std::int64_t>(base + offset, 0, static_cast<std::int64_t>(bytes_.size())));
        return static_cast<std::int64_t>(position_);
    }
    std::string failure() const override { return "cannot read UPLOAD.ZIP: Input/output error"; }

  private:
    std::string bytes_;
    std::size_t fails_from_;
    std::size_t position_ = 0;
};

// What the system failed to read says nothing of the archive: the search raises, and the
// upload is kept for a retry rather than listed without its FILE_ID.DIZ.
TEST_F(ArchiveTest, AnUploadTheSystemFailsToReadRaisesRatherThanCountingAsNoArchive) {
    put("FILE_ID.DIZ", "Star Trader\r\n");
    put("GAME.EXE", scrambled(50000));
    // Stored without compression and with GAME.EXE first, the archive has 50000 bytes ahead of the
    // description, so the three failing offsets below all come before it.
    make("zip -q -0", "GAME.ZIP", "GAME.EXE FILE_ID.DIZ");
    const std::string bytes = read_whole(path("GAME.ZIP"));
    for (const std::size_t fails_from : {std::size_t{0}, std::size_t{100}, bytes.size() / 2}) {
        SCOPED_TRACE(fails_from);
        FailingInput input(bytes, fails_from);
        EXPECT_THROW(read_archive_input(input, wants_diz, limit, unbounded()), SystemFailure);
    }
    FailingInput whole(bytes, bytes.size());
    EXPECT_EQ(read_archive_input(whole, wants_diz, limit, unbounded()).first_regular_data,
              "Star Trader\r\n");
}

TEST_F(ArchiveTest, WhatHoldsNoArchiveIsNotAnArchive) {
    std::ofstream(path("README.TXT")) << "Just some text\nthat is not an archive at all.\n";
    std::ofstream(path("EMPTY.ZIP")) << "";
    put("NOTES.TXT", "plain text, only compressed\n");
    // A compressed file is not enough: what it unpacks to must be an archive as well.
    shell("gzip -c NOTES.TXT > '" + path("NOTES.TXT.GZ") + "'");
    fs::create_directory(root_ / "FOLDER.ZIP");
    // The length is given because the literal contains NULs, at which the constructor would
    // otherwise stop.
    std::ofstream(path("PICTURE.GIF"), std::ios::binary)
        << std::string("GIF89a\x10\x00\x10\x00\x80\x00\x00", 13) + scrambled(3000);
    std::ofstream(path("GAME.EXE"), std::ios::binary)
        << std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10) + scrambled(3000);
    fs::copy_file("/bin/true", root_ / "TRUE");

    for (const char* name : {"README.TXT", "EMPTY.ZIP", "NOTES.TXT.GZ", "FOLDER.ZIP", "PICTURE.GIF",
                             "GAME.EXE", "TRUE"}) {
        const auto search = search_in(path(name));
        EXPECT_EQ(name_of(search.state), name_of(ArchiveState::not_an_archive)) << name;
        EXPECT_EQ(search.first_regular_data, std::nullopt) << name;
    }
    // One gone since it was found is no answer on what it holds.
    EXPECT_THROW(search_in(path("MISSING.ZIP")), SystemFailure);
}

TEST_F(ArchiveTest, AnArchiveOfAKindNotReadIsNamed) {
    // Each start is just long enough to be recognised. Lengths are passed wherever the bytes
    // contain a NUL.
    const struct {
        const char* kind;
        std::string start;
    } kinds[] = {
        {"ARJ", std::string("\x60\xEA\x26\x00\x1E\x0B\x01\x02", 8)},
        {"ARC", std::string("\x1A\x08GAME.EXE\0\0\0\0\0\x10\x00", 17)},
        {"PAK", std::string("\x1A\x0A"
                            "GAME.EXE\0\0\0\0\0\x10\x00",
                            17)},
        {"ZOO", std::string("ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD\x22\0\0\0", 28)},
        {"HA", std::string("HA\x01\x00\x22", 5) + std::string(16, '\x01') +
                   std::string("\0GAME.EXE\0", 10)},
        {"SQZ", "HLSQZ1"},
        {"UC2", "UC2\x1A"},
    };
    for (const auto& kind : kinds) {
        const std::string name = std::string("UPLOAD.") + kind.kind;
        // The scrambled bytes make the rest meaningless, so the kind can come only from the start
        // of the file.
        std::ofstream(path(name), std::ios::binary) << kind.start + scrambled(3000);
        const auto search = search_in(path(name));
        EXPECT_EQ(name_of(search.state), name_of(ArchiveState::kind_not_read)) << kind.kind;
        // For a kind that is not read, the reason is the bare name of the kind.
        EXPECT_EQ(search.reason, kind.kind);
    }
    // The kind is in the bytes, never in the name.
    std::ofstream(path("UPLOAD.ZIP"), std::ios::binary) << kinds[0].start + scrambled(3000);
    EXPECT_EQ(search_in(path("UPLOAD.ZIP")).reason, "ARJ");
}

TEST_F(ArchiveTest, ATruncatedArchiveIsDamagedInLibarchivesWords) {
    // The member's header is whole, its data is cut off.
    put("FILE_ID.DIZ", scrambled(200 * limit));
    // Two members of 200000 bytes that hardly compress make nearly all of the archive member data,
    // so halving the file cuts into data and not just into closing records.
    put("GAME.EXE", scrambled(200 * limit));
    std::vector<std::string> archives;
    for (const auto& format : formats()) {
        // A missing archiver drops only its own format here; the others are still tested.
        if (format.archiver) {
            make(*format.archiver, format.archive, "FILE_ID.DIZ GAME.EXE");
            fs::resize_file(root_ / format.archive, fs::file_size(root_ / format.archive) / 2);
            archives.push_back(format.archive);
        }
    }
    for (const std::string& archive : archives) {
        const auto search = search_in(path(archive));
        EXPECT_EQ(name_of(search.state), name_of(ArchiveState::damaged)) << archive;
        // The wording depends on the format and on libarchive, so the test asks only that there is
        // some.
        EXPECT_NE(search.reason, "") << archive;
    }
}

TEST_F(ArchiveTest, DamagedDataOfAWantedMemberMakesTheArchiveUnreadable) {
    const std::string text = "Original description text";
    put("FILE_ID.DIZ", text);
    // Stored rather than compressed, so that the text can be found in the archive's bytes and
    // changed there.
    make("zip -q -0", "DAMAGED.ZIP", "FILE_ID.DIZ");
    std::string bytes = read_whole(path("DAMAGED.ZIP"));
    const auto stored = bytes.find(text);
    ASSERT_NE(stored, std::string::npos);
    // One byte changes and the length stays, so the zip's structure is intact and only the
    // member's checksum can reveal the damage.
    bytes[stored] = 'X';
    std::ofstream(path("DAMAGED.ZIP"), std::ios::binary) << bytes;

    const auto search = search_in(path("DAMAGED.ZIP"));
    EXPECT_EQ(name_of(search.state), name_of(ArchiveState::damaged));
    EXPECT_NE(search.reason, "");
}

TEST_F(ArchiveTest, AnEncryptedFileIdDizOrArchiveIsEncrypted) {
    put("FILE_ID.DIZ", "A secret description\r\n");
    put("GAME.EXE", "MZ program");
    std::vector<std::string> archives = {"ZIPPED.ZIP"};
    make("zip -q -P secret", "ZIPPED.ZIP", "FILE_ID.DIZ GAME.EXE");
    if (const auto seven = seven_zip()) {
        make(*seven + " -psecret", "DATA.7Z", "FILE_ID.DIZ GAME.EXE");
        // This one encrypts the headers as well, so not even the names can be read. In the other
        // two the names are open and only the data is encrypted. The state must be the same for
        // all.
        make(*seven + " -psecret -mhe=on", "HEADERS.7Z", "FILE_ID.DIZ GAME.EXE");
        archives.insert(archives.end(), {"DATA.7Z", "HEADERS.7Z"});
    }
    for (const std::string& archive : archives) {
        const auto search = search_in(path(archive));
        EXPECT_EQ(name_of(search.state), name_of(ArchiveState::encrypted))
            << archive << " " << search.reason;
        EXPECT_EQ(search.first_regular_data, std::nullopt) << archive;
    }
}

}  // namespace
}  // namespace quillbox::stages
