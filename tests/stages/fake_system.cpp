/*
 * Plays System in memory: the tree is a sorted map from absolute path to entry, so what lies below
 * a directory sits together under one prefix. A file operation consults check() for a fault
 * scripted on its exact path, then tests the tree and raises SystemFailure through refuse() where
 * the request does not fit. Test setup goes through put() instead, which makes missing parents and
 * clears what stood below the path. New entries come from new_entry(), which moves the clock and
 * gives a fresh identity. Hooks such as before_writing run ahead of the tree tests, so changes
 * they make are seen.
 */
#include "stages/fake_system.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace quillbox::stages::testing {

namespace {

// "/a/b" gives "/a" and "/a" gives "/". A name without a slash gives an empty string, which is no
// directory in the tree, so the parent tests in write() or rename() refuse it.
std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// What starts every path below the directory.
std::string below(const std::string& directory) {
    // The closing slash keeps "/ab" from counting as below "/a". The root already ends in one, and
    // "//" would match no path.
    return directory == "/" ? directory : directory + "/";
}

// Longer contents keep one byte beyond the limit, so a caller can tell a cut from an exact fit:
// with limit 4, six bytes come back as five and four as four. The sum cannot overflow, since limit
// is below the size there.
std::string at_most(const std::string& bytes, std::size_t limit) {
    return limit < bytes.size() ? bytes.substr(0, limit + 1) : bytes;
}

// Never returning lets callers go on to use an entry pointer after a null test without an else
// branch.
[[noreturn]] void refuse(std::string_view what, const std::string& path, std::string_view why) {
    throw SystemFailure(std::string(what) + " " + path + ": " + std::string(why));
}

}  // namespace

// Holds the fake's own lock on the path until it goes; reads and appends through the tree.
class FakeSystem::Lock : public LockedFile {
  public:
    // Takes the path without asking whether it is free; lock() has tested that before it makes
    // one.
    Lock(FakeSystem& system, std::string path) : system_(system), path_(std::move(path)) {
        system_.locked_.insert(path_);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock() override {
        // After let_go() another Lock may have taken the same path, and erasing it here would drop
        // that one's claim.
        if (held_) {
            system_.locked_.erase(path_);
        }
    }

    std::string read_all() override { return file().bytes; }

    void append(std::string_view bytes) override {
        // Comes before the entry is touched, so a scripted failure leaves both bytes and time
        // stamp as they were.
        system_.check(Operation::append, path_);
        Entry& entry = file();
        entry.bytes += bytes;
        entry.modified = system_.tick();
    }

    // When append() throws, let_go() is not reached and the lock stays held until it is let go or
    // this object goes.
    void append_and_let_go(std::string_view bytes) override {
        append(bytes);
        let_go();
    }

    void let_go() override {
        system_.locked_.erase(path_);
        held_ = false;
    }

    // As lock() takes it, faults scripted for it included.
    bool lock_again(std::chrono::milliseconds wait) override {
        // Only the lock sets are consulted from here on; a file removed in the meantime shows at
        // the next read or append, through file(). Called while this object still holds the lock,
        // it finds its own claim and returns false.
        system_.check(Operation::lock, path_);
        if (system_.held_.contains(path_) || system_.locked_.contains(path_)) {
            system_.waited += wait.count();
            return false;
        }
        system_.locked_.insert(path_);
        held_ = true;
        return true;
    }

  private:
    // Looked up anew at each use, because the entry can be removed, renamed or replaced while the
    // lock lives and a kept pointer could dangle.
    Entry& file() {
        Entry* entry = system_.find(path_);
        if (entry == nullptr || entry->kind != EntryKind::regular) {
            refuse("cannot use locked file", path_, "No such file or directory");
        }
        return *entry;
    }

    FakeSystem& system_;
    std::string path_;
    bool held_ = true;
};

FakeSystem::FakeSystem(const SystemConventions& conventions) : System(conventions) {
    // Placed directly, since put() refuses "/". The root takes identity "1" and the first tick of
    // the clock.
    tree_.emplace("/", new_entry(EntryKind::directory, {}));
}

// --- the tree ----------------------------------------------------------------------------------

void FakeSystem::add_directory(const std::string& path) {
    // A directory already there keeps its contents; put() would erase everything below it.
    if (!is_directory(path)) {
        put(path, new_entry(EntryKind::directory, {}));
    }
}

void FakeSystem::add_file(const std::string& path, std::string_view bytes, bool writable) {
    Entry entry = new_entry(EntryKind::regular, std::string(bytes));
    // lock() refuses a file without this flag and facts() reports it; new_entry() sets it to true.
    entry.writable = writable;
    put(path, std::move(entry));
}

// The target is only stored, not followed: find() gives the link itself, so file() returns nothing
// for it and read() refuses it.
void FakeSystem::add_link(const std::string& path, std::string_view target) {
    put(path, new_entry(EntryKind::link, std::string(target)));
}

void FakeSystem::add_other(const std::string& path) {
    put(path, new_entry(EntryKind::other, {}));
}

std::optional<std::string> FakeSystem::file(const std::string& path) const {
    const Entry* entry = find(path);
    if (entry == nullptr || entry->kind != EntryKind::regular) {
        return std::nullopt;
    }
    return entry->bytes;
}

bool FakeSystem::exists(const std::string& path) const {
    return find(path) != nullptr;
}

std::vector<std::string> FakeSystem::entries(const std::string& directory) const {
    std::vector<std::string> names;
    const std::string prefix = below(directory);
    // Starts at the first key with the prefix and stops at the first without it, passing through
    // the whole subtree. A missing directory simply gives no names.
    for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);
         ++it) {
        const std::string name = it->first.substr(prefix.size());
        // For "/" the root's own key leaves an empty name. A rest such as "a/b" lies deeper and is
        // skipped, as "a" has an entry of its own.
        if (!name.empty() && name.find('/') == std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

// --- scripted behaviour --------------------------------------------------------------------------

void FakeSystem::fail(Operation operation, const std::string& path, std::string text) {
    // One text is kept per operation and path; a second call replaces the first.
    faults_[{operation, path}] = std::move(text);
}

void FakeSystem::heal(Operation operation, const std::string& path) {
    faults_.erase({operation, path});
}

// Kept apart from the claims of this fake's own Lock objects: release_lock() does not free one of
// those, and letting one go does not end this hold. The file need not exist.
void FakeSystem::hold_lock(const std::string& path) {
    held_.insert(path);
}

void FakeSystem::release_lock(const std::string& path) {
    held_.erase(path);
}

void FakeSystem::set_archive(const std::string& path, ArchiveSearch search) {
    archives_[path] = std::move(search);
}

void FakeSystem::set_arguments(std::vector<std::string> arguments) {
    arguments_ = std::move(arguments);
}

void FakeSystem::set_variable(const std::string& name, std::string value) {
    variables_[name] = std::move(value);
}

void FakeSystem::unset_variable(const std::string& name) {
    variables_.erase(name);
}

void FakeSystem::set_program_directory(std::string directory) {
    program_directory_ = std::move(directory);
}

void FakeSystem::set_drive(char letter, std::string directory) {
    // 'c' and 'C' share one key, as drive_directory() folds the letter in the same way. The cast
    // to unsigned char is needed because toupper is undefined for negative values other than EOF.
    drives_[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] =
        std::move(directory);
}

void FakeSystem::set_default_drive(std::optional<std::string> directory) {
    default_drive_ = std::move(directory);
}

void FakeSystem::set_local_time(std::string text) {
    local_time_ = std::move(text);
}

// --- System: what the program was started with -------------------------------------------------

std::vector<std::string> FakeSystem::arguments() {
    return arguments_;
}

// A variable set to an empty string gives that string, and only an unset one gives nothing.
std::optional<std::string> FakeSystem::variable(std::string_view name) {
    const auto it = variables_.find(name);
    if (it == variables_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string FakeSystem::program_directory() {
    return program_directory_;
}

std::vector<std::string> FakeSystem::program_places() {
    return {program_directory_};
}

// Without a letter the default drive is asked for. A letter with no directory raises under its
// upper-case name, so 'd' gives "QUILLBOX_DRIVE_D is not set".
std::string FakeSystem::drive_directory(std::optional<char> letter) {
    if (!letter) {
        if (!default_drive_) {
            throw SystemFailure("QUILLBOX_DRIVE is not set");
        }
        return *default_drive_;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(*letter)));
    const auto it = drives_.find(upper);
    if (it == drives_.end()) {
        throw SystemFailure(std::string("QUILLBOX_DRIVE_") + upper + " is not set");
    }
    return it->second;
}

std::vector<std::pair<std::string, std::string>> FakeSystem::drive_variables(
    const std::string& drive) {
    return {{"QUILLBOX_DRIVE", drive}};
}

std::optional<std::string> FakeSystem::unfit_interpreter(const std::string& path,
                                                         InterpreterChoice choice) {
    // Noted before the verdict, so refused interpreters are on record too. No result means fit,
    // which here takes no more than a regular file at the path.
    interpreter_choices.insert_or_assign(path, choice);
    if (file(path)) {
        return std::nullopt;
    }
    return "COMSPEC=" + path + " is not the path of an executable file";
}

// --- System: paths and files -------------------------------------------------------------------

std::string FakeSystem::join(std::string_view directory, std::string_view name) const {
    std::string path(directory);
    // "/" and "a" give "/a", where a slash added regardless would give "//a", a key the tree does
    // not use.
    if (!path.ends_with('/')) {
        path += '/';
    }
    return path.append(name);
}

std::vector<std::string> FakeSystem::list(const std::string& directory) {
    // Counted ahead of the fault test, so failed listings are included.
    ++listings[directory];
    check(Operation::list, directory);
    if (!is_directory(directory)) {
        refuse("cannot list", directory,
               exists(directory) ? "Not a directory" : "No such file or directory");
    }
    std::vector<std::string> names = entries(directory);
    std::reverse(names.begin(), names.end());
    return names;
}

EntryFacts FakeSystem::facts(const std::string& path) {
    check(Operation::facts, path);
    const Entry* entry = find(path);
    // A missing path is an answer here, not a failure: the caller gets default facts.
    if (entry == nullptr) {
        return {};
    }
    return {entry->kind, entry->bytes.size(), entry->modified, entry->identity, entry->writable};
}

std::string FakeSystem::read(const std::string& path, std::size_t limit) {
    check(Operation::read, path);
    const Entry* entry = find(path);
    if (entry == nullptr) {
        refuse("cannot open", path, "No such file or directory");
    }
    if (entry->kind != EntryKind::regular) {
        refuse("cannot read", path, "not a regular file");
    }
    return at_most(entry->bytes, limit);
}

void FakeSystem::write(const std::string& path, std::string_view bytes) {
    check(Operation::write, path);
    // The hook may change the tree as another process would; the tests below then see the result.
    if (before_writing) {
        before_writing(path);
    }
    if (!is_directory(parent_of(path))) {
        refuse("cannot write", path, "No such file or directory");
    }
    if (is_directory(path)) {
        refuse("cannot write", path, "Is a directory");
    }
    // Puts a new entry in place of the old one, so the identity changes and a link is replaced
    // rather than written through.
    tree_[path] = new_entry(EntryKind::regular, std::string(bytes));
}

void FakeSystem::create(const std::string& path, std::string_view bytes) {
    check(Operation::write, path);
    if (before_writing) {
        before_writing(path);
    }
    if (!is_directory(parent_of(path))) {
        refuse("cannot write", path, "No such file or directory");
    }
    // Asked after the hook, so a file that before_writing puts there makes this fail.
    if (exists(path)) {
        refuse("cannot write", path, "File exists");
    }
    tree_[path] = new_entry(EntryKind::regular, std::string(bytes));
}

bool FakeSystem::remove(const std::string& path) {
    check(Operation::remove, path);
    if (is_directory(path)) {
        refuse("cannot remove", path, "Is a directory");
    }
    // False says that nothing stood there, which is not a failure.
    return tree_.erase(path) != 0;
}

void FakeSystem::make_private_directory(const std::string& path) {
    check(Operation::make_directory, path);
    if (before_making_directory) {
        before_making_directory(path);
    }
    if (exists(path)) {
        refuse("cannot make directory", path, "File exists");
    }
    if (!is_directory(parent_of(path))) {
        refuse("cannot make directory", path, "No such file or directory");
    }
    tree_[path] = new_entry(EntryKind::directory, {});
}

void FakeSystem::remove_directory(const std::string& path) {
    check(Operation::remove_directory, path);
    if (!is_directory(path)) {
        refuse("cannot remove directory", path,
               exists(path) ? "Not a directory" : "No such file or directory");
    }
    // Erasing a directory that still has entries would leave them without a parent in the tree.
    if (!entries(path).empty()) {
        refuse("cannot remove directory", path, "Directory not empty");
    }
    tree_.erase(path);
}

std::string FakeSystem::make_scratch_directory() {
    // The number is used up even when the fault test then throws. To fail the first call, a test
    // scripts "/tmp/scratch1".
    const std::string path = "/tmp/scratch" + std::to_string(++scratch_directories_);
    check(Operation::make_directory, path);
    add_directory(path);
    return path;
}

void FakeSystem::remove_tree(const std::string& directory) {
    // Faults are looked up for the top directory alone; one scripted for a path below it does not
    // stop the removal.
    check(Operation::remove_directory, directory);
    if (!is_directory(directory)) {
        refuse("cannot remove directory", directory, "No such file or directory");
    }
    std::erase_if(tree_, [&](const auto& entry) {
        return entry.first == directory || entry.first.starts_with(directory + "/");
    });
}

void FakeSystem::rename(const std::string& from, const std::string& to) {
    // Gets the new name and runs even when a fault is scripted, while that fault is looked up
    // under the old name.
    if (before_renaming) {
        before_renaming(to);
    }
    check(Operation::rename, from);
    if (!exists(from)) {
        refuse("cannot rename", from, "No such file or directory");
    }
    if (exists(to)) {
        refuse("cannot rename", from, "File exists");
    }
    if (!is_directory(parent_of(to))) {
        refuse("cannot rename", from, "No such file or directory");
    }
    // Moved entries wait here under their new names, out of the loop's way. Renaming "/a" to "/c"
    // turns "/a/b" into "/c" plus "/b". Each entry moves whole, so identity and time stamp
    // survive.
    std::map<std::string, Entry> moved;
    for (auto it = tree_.begin(); it != tree_.end();) {
        if (it->first == from || it->first.starts_with(below(from))) {
            moved[to + it->first.substr(from.size())] = std::move(it->second);
            it = tree_.erase(it);
        } else {
            ++it;
        }
    }
    tree_.merge(moved);
}

// --- System: locks and archives ----------------------------------------------------------------

std::unique_ptr<LockedFile> FakeSystem::lock(const std::string& path,
                                             std::chrono::milliseconds wait) {
    check(Operation::lock, path);
    const Entry* entry = find(path);
    if (entry == nullptr) {
        if (!is_directory(parent_of(path))) {
            refuse("cannot open", path, "No such file or directory");
        }
        // A missing file is made empty before the lock itself is tried, so it exists afterwards
        // even if the lock is then refused.
        tree_[path] = new_entry(EntryKind::regular, {});
    } else if (entry->kind != EntryKind::regular) {
        refuse("cannot lock", path, "not a regular file");
    } else if (!entry->writable) {
        refuse("cannot open", path, "Permission denied");
    }
    // A lock held elsewhere gives null, unlike the exceptions above. Nothing sleeps: the full wait
    // is only added to the sum.
    if (held_.contains(path) || locked_.contains(path)) {
        waited += wait.count();
        return nullptr;
    }
    return std::make_unique<Lock>(*this, path);
}

ArchiveSearch FakeSystem::read_archive(const std::string& path,
                                       bool (* /*wanted*/)(std::string_view member_name),
                                       std::size_t limit, const ArchiveBounds& bounds) {
    archive_bounds = bounds;
    check(Operation::read, path);
    // The scripted result stands alone; the tree is not asked whether a file exists at the path.
    const auto it = archives_.find(path);
    if (it == archives_.end()) {
        return {};
    }
    // A copy, so that cutting the data to this limit leaves the scripted result whole for a later
    // call with a larger one.
    ArchiveSearch search = it->second;
    if (search.first_regular_data) {
        search.first_regular_data = at_most(*search.first_regular_data, limit);
    }
    return search;
}

// --- System: programs, time, console -----------------------------------------------------------

std::optional<int> FakeSystem::run_within(const ProgramStart& start, std::chrono::seconds limit) {
    time_limit = limit;
    // Recorded before the fault test, so a start that fails is listed too.
    runs.push_back(start);
    check(Operation::run, start.program);
    // Played before program_console is read, which lets on_run set what the program prints. At the
    // time limit that output still appears and only the exit code is dropped.
    const int code = on_run ? on_run(start, *this) : 0;
    out += program_console;
    if (start.console_copy != nullptr) {
        keep_console_copy(*start.console_copy, program_console);
    }
    if (runs_past_time_limit) {
        return std::nullopt;
    }
    return code;
}

CaughtRun FakeSystem::run_caught(const ProgramStart& start, const std::string& directory,
                                 std::chrono::steady_clock::time_point /*deadline*/,
                                 std::size_t output_limit) {
    caught_directory = directory;
    runs.push_back(start);
    check(Operation::run, start.program);
    const int code = on_run ? on_run(start, *this) : 0;
    // caught_output is read after on_run, which may set it. The cut is exact here, without the
    // extra byte at_most() keeps, and the output stays when the exit code is taken away below.
    CaughtRun run{code, caught_output.substr(0, output_limit)};
    if (runs_past_time_limit) {
        run.exit_code.reset();
    }
    return run;
}

std::string FakeSystem::local_time() {
    return local_time_;
}

void FakeSystem::print(std::string_view text) {
    out += text;
}

void FakeSystem::print_error(std::string_view text) {
    err += text;
}

// --- the tree's bookkeeping --------------------------------------------------------------------

const FakeSystem::Entry* FakeSystem::find(const std::string& path) const {
    const auto it = tree_.find(path);
    return it == tree_.end() ? nullptr : &it->second;
}

FakeSystem::Entry* FakeSystem::find(const std::string& path) {
    const auto it = tree_.find(path);
    return it == tree_.end() ? nullptr : &it->second;
}

bool FakeSystem::is_directory(const std::string& path) const {
    const Entry* entry = find(path);
    return entry != nullptr && entry->kind == EntryKind::directory;
}

// Throws the scripted text as it stands, without the operation and path that refuse() puts in its
// messages.
void FakeSystem::check(Operation operation, const std::string& path) const {
    const auto it = faults_.find({operation, path});
    if (it != faults_.end()) {
        throw SystemFailure(it->second);
    }
}

void FakeSystem::put(const std::string& path, Entry entry) {
    if (!path.starts_with('/') || path == "/") {
        // A mistake in a test's setup raises std::invalid_argument, not the SystemFailure that
        // operations raise. Replacing the root would also clear the whole tree below it.
        throw std::invalid_argument("not a path a test can set up: " + path);
    }
    const std::string parent = parent_of(path);
    if (parent != "/" && !is_directory(parent)) {
        if (exists(parent)) {
            throw std::invalid_argument("not a directory: " + parent);
        }
        // Recurses upwards until a directory exists. The caller has made its own entry by then:
        // add_file("/a/b") on a new fake gives the file identity "2" and "/a" identity "3".
        put(parent, new_entry(EntryKind::directory, {}));
    }
    const std::string prefix = below(path);
    // Without this, a file replacing a directory would leave that directory's old entries below
    // it.
    for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);) {
        it = tree_.erase(it);
    }
    tree_[path] = std::move(entry);
}

FakeSystem::Entry FakeSystem::new_entry(EntryKind kind, std::string bytes) {
    // Identities are not reused, so a file replaced at the same path can be told from the one
    // before.
    return {kind, std::move(bytes), tick(), std::to_string(next_identity_++), true};
}

std::int64_t FakeSystem::tick() {
    // Moves on first and returns the new time, so successive stamps differ unless a test sets the
    // clock back.
    return now += 1'000'000'000;
}

}  // namespace quillbox::stages::testing
