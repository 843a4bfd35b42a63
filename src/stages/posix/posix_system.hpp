#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stages/system.hpp"

namespace quillbox::stages {

// The stages' system on Linux and other POSIX systems. A board there is a set of directories
// on the host, found through QUILLBOX_DRIVE and QUILLBOX_DRIVE_<letter>.
class PosixSystem : public System {
  public:
    explicit PosixSystem(std::vector<std::string> arguments);

    std::vector<std::string> arguments() override;
    std::optional<std::string> variable(std::string_view name) override;
    std::string program_directory() override;
    std::vector<std::string> program_places() override;

    std::string drive_directory(std::optional<char> letter) override;
    std::vector<std::pair<std::string, std::string>> drive_variables(
        const std::string& drive) override;
    std::optional<std::string> unfit_interpreter(const std::string& path,
                                                 InterpreterChoice choice) override;

    std::string join(std::string_view directory, std::string_view name) const override;
    std::vector<std::string> list(const std::string& directory) override;
    EntryFacts facts(const std::string& path) override;

    std::string read(const std::string& path, std::size_t limit) override;
    std::optional<std::string> read_if_regular(const std::string& path, std::size_t limit) override;
    void write(const std::string& path, std::string_view bytes) override;
    void create(const std::string& path, std::string_view bytes) override;
    bool remove(const std::string& path) override;
    void make_private_directory(const std::string& path) override;
    void remove_directory(const std::string& path) override;
    std::string make_scratch_directory() override;
    void remove_tree(const std::string& directory) override;
    void rename(const std::string& from, const std::string& to) override;

    // Ownership passes to the caller; a result that is not kept is destroyed at the end of the
    // statement.
    std::unique_ptr<LockedFile> lock(const std::string& path,
                                     std::chrono::milliseconds wait) override;

    ArchiveSearch read_archive(const std::string& path,
                               bool (*wanted)(std::string_view member_name), std::size_t limit,
                               const ArchiveBounds& bounds) override;

    std::optional<int> run_within(const ProgramStart& start,
                                  std::chrono::seconds time_limit) override;
    CaughtRun run_caught(const ProgramStart& start, const std::string& directory,
                         std::chrono::steady_clock::time_point deadline,
                         std::size_t output_limit) override;
    std::string local_time() override;

    void print(std::string_view text) override;
    void print_error(std::string_view text) override;

  private:
    std::vector<std::string> arguments_;
    // This program's file does not move while it runs.
    std::optional<std::string> program_directory_;
};

}  // namespace quillbox::stages
