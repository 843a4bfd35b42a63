// The POSIX sides of both programs on the real system: they refuse the same caller characters,
// stand on the same default drive, and take the same spelling of a name ignoring case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "board/caller_name.hpp"
#include "board/default_drive.hpp"
#include "quillbox/platform/file_channel.hpp"
#include "quillbox/platform/posix/posix_drive.hpp"
#include "quillbox/platform/posix/posix_platform.hpp"
#include "stages/posix/posix_system.hpp"
#include "stages/upload_location.hpp"

namespace quillbox::board {
namespace {

namespace fs = std::filesystem;

// The drive both programs are given for one test, and what it was before.
class ScopedDrive {
  public:
    explicit ScopedDrive(const std::optional<std::string>& drive) {
        if (const char* old = std::getenv(drive_variable)) {
            old_ = old;
        }
        set(drive);
    }
    ~ScopedDrive() { set(old_); }
    ScopedDrive(const ScopedDrive&) = delete;
    ScopedDrive& operator=(const ScopedDrive&) = delete;

  private:
    static void set(const std::optional<std::string>& drive) {
        if (drive) {
            ::setenv(drive_variable, drive->c_str(), 1);
        } else {
            ::unsetenv(drive_variable);
        }
    }
    std::optional<std::string> old_;
};

TEST(PosixSidesAgreement, BothRefuseTheSameCallerCharacters) {
    stages::PosixSystem system({});
    PosixPlatform platform(0, nullptr);
    EXPECT_EQ(system.conventions().refused_in_caller_names, refused_in_caller_names_on_posix);
    EXPECT_EQ(platform.interpreter_syntax(), refused_in_caller_names_on_posix);
}

TEST(PosixSidesAgreement, BothStandOnTheRootWhenNoDriveIsSet) {
    for (const std::optional<std::string>& unset :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        const ScopedDrive drive(unset);
        stages::PosixSystem system({});
        EXPECT_EQ(system.drive_directory(std::nullopt), default_drive);
        EXPECT_EQ(std::string(PosixDrive::root_path()), default_drive);
    }
}

TEST(PosixSidesAgreement, BothTakeTheFirstSpellingInByteOrder) {
    std::string pattern = (fs::temp_directory_path() / "quillbox-board.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path drive = pattern;
    // 'D' comes before 'd', and 'o' after 'O', in byte order.
    for (const char* name : {"door.sys", "Door.sys", "DoOR.SYS", "dOOR.SYS"}) {
        std::ofstream(drive / name, std::ios::binary) << name << "\r\n";
    }
    {
        const ScopedDrive set(drive.string());
        PosixPlatform platform(0, nullptr);
        FileChannel channel(platform);
        channel.open_for_reading(parse_dos_path("\\DOOR.SYS"));
        EXPECT_EQ(channel.read_line(), "DoOR.SYS");
        channel.close();

        stages::PosixSystem system({});
        EXPECT_EQ(stages::find_dos_name(system, drive.string(), "DOOR.SYS"),
                  (drive / "DoOR.SYS").string());
    }
    fs::remove_all(drive);
}

}  // namespace
}  // namespace quillbox::board
