/*
 * Checks how a command line is split into words and how environment variables become the settings
 * for extractors and the decompression limit. The variables come from a FakeSystem, so the real
 * environment plays no part. Tables hold the splitting cases and the refused settings, and the
 * refusals are compared with the exact reason text.
 */
#include "stages/first_stage/file_id_settings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stages/fake_system.hpp"

namespace quillbox::stages {
namespace {

using Words = std::vector<std::string>;

// Single quotes, semicolons and dollar signs are ordinary characters here. Double quotes join with
// the text around them, so --name="a b"c is one word, and "" makes an empty one. Blanks alone give
// an empty list, while an open quote gives no list at all.
TEST(CommandWords, SplitAtBlanksWithDoubleQuotesHoldingThemInAWord) {
    const struct {
        const char* line;
        std::optional<Words> words;
    } cases[] = {
        {"arj e -y {} FILE_ID.DIZ", Words{"arj", "e", "-y", "{}", "FILE_ID.DIZ"}},
        {"  unar\t-q   -o . {}  ", Words{"unar", "-q", "-o", ".", "{}"}},
        {"\"C:\\Program Files\\Arj\\ARJ.EXE\" e {}",
         Words{"C:\\Program Files\\Arj\\ARJ.EXE", "e", "{}"}},
        {"tool --name=\"a b\"c {}", Words{"tool", "--name=a bc", "{}"}},
        {"tool \"\" {}", Words{"tool", "", "{}"}},
        {"tool 'a b' {}", Words{"tool", "'a", "b'", "{}"}},
        {"tool a;b $HOME {}", Words{"tool", "a;b", "$HOME", "{}"}},
        {"   ", Words{}},
        {"tool \"open {}", std::nullopt},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(command_words(test.line), test.words) << test.line;
    }
}

TEST(FileIdSettings, AnExtractorForEachKindNotReadAndTheDecompressionLimit) {
    testing::FakeSystem system;
    Step<FileIdSettings> settings = read_file_id_settings(system);
    ASSERT_TRUE(settings);
    // The shift by 20 turns MiB into bytes: 256 becomes 268435456.
    EXPECT_EQ(settings->decompressed_limit, std::uint64_t{256} << 20);
    EXPECT_TRUE(settings->extractors.empty());

    system.set_variable("QUILLBOX_DECOMPRESS_LIMIT", "1024");
    system.set_variable("QUILLBOX_EXTRACT_ARJ", "arj e -y {} FILE_ID.DIZ");
    system.set_variable("QUILLBOX_EXTRACT_UC2", "uc2 -e --archive={}");
    // An empty value counts as not set, which is why two extractors are expected below and not
    // three.
    system.set_variable("QUILLBOX_EXTRACT_HA", "");
    settings = read_file_id_settings(system);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->decompressed_limit, std::uint64_t{1024} << 20);
    EXPECT_EQ(settings->extractors.size(), 2u);
    EXPECT_EQ(settings->extractors.at("ARJ"), (Words{"arj", "e", "-y", "{}", "FILE_ID.DIZ"}));
    EXPECT_EQ(settings->extractors.at("UC2"), (Words{"uc2", "-e", "--archive={}"}));
}

TEST(FileIdSettings, ASettingTheRunCannotUseStopsItNamingTheSetting) {
    const struct {
        const char* name;
        const char* value;
        const char* reason;
    } cases[] = {
        {"QUILLBOX_DECOMPRESS_LIMIT", "0", "QUILLBOX_DECOMPRESS_LIMIT=0 is not a number of MiB"},
        {"QUILLBOX_DECOMPRESS_LIMIT", "2G", "QUILLBOX_DECOMPRESS_LIMIT=2G is not a number of MiB"},
        {"QUILLBOX_DECOMPRESS_LIMIT", "1048577",
         "QUILLBOX_DECOMPRESS_LIMIT=1048577 is not a number of MiB"},
        {"QUILLBOX_EXTRACT_ARJ", "arj e \"{}",
         "QUILLBOX_EXTRACT_ARJ=arj e \"{} is no command line: a quote is left open"},
        {"QUILLBOX_EXTRACT_ZOO", "zoo xq", "QUILLBOX_EXTRACT_ZOO=zoo xq does not name the upload"},
        {"QUILLBOX_EXTRACT_PAK", "{} x", "QUILLBOX_EXTRACT_PAK={} x does not name the upload"},
        {"QUILLBOX_EXTRACT_SQZ", " ", "QUILLBOX_EXTRACT_SQZ=  does not name the upload"},
    };
    for (const auto& test : cases) {
        // A new system for each row keeps one row's variable from reaching the next.
        testing::FakeSystem system;
        system.set_variable(test.name, test.value);
        const Step<FileIdSettings> settings = read_file_id_settings(system);
        // Ends the test at the first setting accepted, as there is no stop reason to read then.
        ASSERT_FALSE(settings) << test.value;
        EXPECT_EQ(settings.stop_reason().reason, test.reason);
    }
}

}  // namespace
}  // namespace quillbox::stages
