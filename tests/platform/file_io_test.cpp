/*
 * Runs the file calls against real files in a temporary folder: reading a file that still grows,
 * opening what is missing or not a regular file, reading small files under a limit, and reporting
 * failures by number and text. Tests with many inputs walk a table or list and name the current
 * entry with SCOPED_TRACE, so a failure tells which one broke. POSIX adds FIFOs, devices and a
 * full disk. Windows adds a second writer that appends, renames and deletes while a reader keeps
 * its handle open.
 */
#include "journal/utf8.h"
#include "platform/durable_files.h"
#include "platform/file_io.h"
#include "platform/folder_lock.h"
#include "platform/under_wine.h"
#include "support/file_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace alembra;
using namespace alembra::file_fixtures;

namespace fs = std::filesystem;

TEST(ReadOnlyFile, ReadsWhatAnotherWriterAppends) {
    TempDir dir;
    const fs::path day = dir / "2026_12_15_journal.txt";
    write_file(day, "[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba\n");

    ReadOnlyFile file;
    ASSERT_TRUE(done(file.open(day)));
    EXPECT_EQ(read_rest(file), "[12/15/2026 10:04]  Sistema: Hai raccolto : 3 Erba\n");
    // Reaching the end gives an empty read, not an error, and the same open file must still see
    // what is appended afterwards.
    EXPECT_EQ(read_rest(file), "");

    write_file(day, "[12/15/2026 10:05]  Sistema: Hai raccolto : 1 Radice", std::ios::app);
    // This append ends in the middle of a line. The reader hands over the bytes it has and does
    // not wait for a newline; the next read starts right after them, with " Amara".
    EXPECT_EQ(read_rest(file), "[12/15/2026 10:05]  Sistema: Hai raccolto : 1 Radice");
    write_file(day, " Amara\n", std::ios::app);
    EXPECT_EQ(read_rest(file), " Amara\n");

    const FileResult<std::uint64_t> size = file.size();
    ASSERT_TRUE(done(size));
    EXPECT_EQ(size.value, fs::file_size(day));
    // The offset counts from the start of the file, wherever the last read ended. The time stamp
    // takes 18 bytes and the two spaces after it bytes 18 and 19, so byte 20 is the S of
    // "Sistema".
    ASSERT_TRUE(done(file.seek(20)));
    EXPECT_EQ(read_rest(file).substr(0, 7), "Sistema");
}

TEST(ReadOnlyFile, OpeningWhatIsNotThereFailsWithADescription) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    for (const fs::path& path : {dir / "2026_12_15_journal.txt", dir / "no-folder" / "x.txt"}) {
        SCOPED_TRACE(path.string());
        ReadOnlyFile file;
        const FileOutcome opened = file.open(path);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(file.is_open());
        EXPECT_FALSE(opened.error.empty());
    }
}

// A caller acts on why a file call failed (a full disk, a missing file, a refused right) by the system's error
// number that comes with the description, not by its words.
TEST(FileOutcome, KeepsTheSystemsErrorNumberAndWhatItMeans) {
    TempDir dir;
    const fs::path read_only = dir / "read-only.json";
    // The unnamed stream closes at the end of this statement, so the file is written and closed
    // before it is made read-only.
    std::ofstream(read_only) << "{}";
#ifdef _WIN32
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    const bool rights_hold = true;
    // Windows has separate numbers for a missing file and a missing folder, POSIX uses ENOENT for
    // both. Either way the cause has to come out as FileCause::missing.
    constexpr int MISSING_FILE = ERROR_FILE_NOT_FOUND, MISSING_FOLDER = ERROR_PATH_NOT_FOUND;
#else
    fs::permissions(read_only, fs::perms::owner_read);
    const bool rights_hold = ::geteuid() != 0; // the superuser may write anything
    constexpr int MISSING_FILE = ENOENT, MISSING_FOLDER = ENOENT;
#endif
    struct Case {
        const char* what;
        std::function<FileOutcome()> call;
        FileCause cause;
        int code; // 0: any of the system's numbers
    };
    // The lambdas capture by reference and run only in the loop below, while dir and read_only are
    // still alive.
    const std::vector<Case> cases = {
        {"opened", [&] { return ReadOnlyFile().open(read_only); }, FileCause::none, 0},
        {"a missing file", [&] { return ReadOnlyFile().open(dir / "2026_12_15_journal.txt"); }, FileCause::missing,
         MISSING_FILE},
        {"in a missing folder", [&] { return ReadOnlyFile().open(dir / "no-folder" / "x.txt"); }, FileCause::missing,
         MISSING_FOLDER},
        {"a read-only file replaced", [&] { return replace_file_contents(read_only, "[]"); }, FileCause::denied, 0},
#ifndef _WIN32
        {"a full disk",
         [&] {
             // /dev/full opens normally and fails every write with ENOSPC, so the error comes from
             // append. Were the open itself to fail, its outcome is returned and the case fails on
             // the cause.
             AppendOnlyFile full;
             const FileOutcome opened = full.open("/dev/full");
             return opened ? full.append(std::string(4096, 'x')) : opened;
         },
         FileCause::disk_full, ENOSPC},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root can write despite the file mode, so the refusal this case expects would not be
        // certain.
        if (c.cause == FileCause::denied && !rights_hold) continue;
        const FileOutcome outcome = c.call();
        EXPECT_EQ(outcome.cause(), c.cause) << outcome.error;
        if (c.cause == FileCause::none) {
            EXPECT_TRUE(outcome);
            EXPECT_EQ(outcome.code, 0);
            continue;
        }
        EXPECT_FALSE(outcome);
        EXPECT_FALSE(outcome.error.empty());
        EXPECT_NE(outcome.code, 0);
        // Cases with code 0 only need some nonzero number, which the check above has covered.
        if (c.code != 0) {
            EXPECT_EQ(outcome.code, c.code);
        }
    }
#ifdef _WIN32
    // Windows does not delete a file that has the read-only attribute, so it is cleared before dir
    // goes out of scope.
    SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

// A small file is read whole, also across many chunks, and never past its limit; what is not a regular file is not
// read at all, so that it cannot hold the caller.
TEST(ReadSmallRegularFile, ReadsAWholeFileUpToItsLimitAndNothingElse) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    // 3145745 bytes: the 17 extra ones leave a partly filled last chunk for chunk sizes that are
    // larger powers of two. The letters repeat every 26 bytes, which divides no power of two, so a
    // chunk of such a size that is lost or read twice shifts the pattern and shows up in the
    // comparison.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>('a' + i % 26);
    struct Case {
        const char* name;
        std::string content; // written to the file when path is empty
        fs::path path;
        std::size_t max_bytes;
        std::optional<std::string> expected;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10, but with a limit of 9 the result
    // is nullopt, not the first nine bytes. An empty file gives an empty string, which is
    // different from nullopt.
    std::vector<Case> cases = {
        {"empty", "", {}, 10, ""},
        {"at its limit", "0123456789", {}, 10, "0123456789"},
        {"a byte past its limit", "0123456789", {}, 9, std::nullopt},
        {"read in many chunks", large, {}, large.size(), large},
        {"many chunks, a byte past its limit", large, {}, large.size() - 1, std::nullopt},
        {"missing", "", dir / "missing.json", 10, std::nullopt},
        {"a folder", "", dir / "folder", 10, std::nullopt},
    };
#ifndef _WIN32
    // A plain blocking open for reading would wait here until a writer came, and /dev/zero below
    // never reaches an end. A wrong answer for either could show as a hang instead of a failed
    // check.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    cases.push_back({"a FIFO without a writer", "", dir / "fifo", 10, std::nullopt});
    cases.push_back({"a device", "", "/dev/zero", 10, std::nullopt});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path path = c.path;
        if (path.empty()) {
            path = dir / "file.json";
            // All cases without a path share file.json. Truncating removes the previous case's
            // bytes, and the unnamed stream closes before the file is read back.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
        }
        const std::optional<std::string> read = read_small_regular_file(path, c.max_bytes);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of
            // text.
            EXPECT_TRUE(*read == *c.expected) << read->size() << " bytes read";
        }
    }
}

// A device, a FIFO with no writer, a folder, or a link to one of them where the day's file was looked at: the open
// fails at once with a description instead of reading for ever.
TEST(ReadOnlyFile, OpensOnlyARegularFile) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    std::vector<fs::path> paths = {dir / "folder"};
#ifdef _WIN32
    paths.push_back(L"\\\\.\\NUL");
#else
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The link carries an ordinary day-file name but ends at a device, so neither the name nor the
    // link itself may decide; what counts is the file that gets opened.
    fs::create_symlink("/dev/zero", dir / "2026_12_15_journal.txt");
    paths.insert(paths.end(), {dir / "fifo", dir / "2026_12_15_journal.txt", "/dev/zero"});
#endif
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        ReadOnlyFile file;
        const FileOutcome opened = file.open(path);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(file.is_open());
        EXPECT_FALSE(opened.error.empty());
    }
}

TEST(NonAsciiPaths, WorkEverywhere) {
    TempDir dir;
    // The test tube lies outside the Basic Multilingual Plane: four bytes in UTF-8, a surrogate
    // pair in the UTF-16 of Windows paths. A conversion that handles only two-byte or single-unit
    // characters would break on it.
    const fs::path folder = dir.path() / utf8_path("Diario di però 🧪⚗️");
    fs::create_directory(folder);
    const fs::path day = folder / utf8_path("2026_12_15_journal.txt");
    const fs::path settings = folder / utf8_path("impostazioni ò 🌿.json");

    EXPECT_EQ(examined(folder).kind, PathInfo::other);
    EXPECT_EQ(examined(day).kind, PathInfo::missing);
    write_file(day, "Hai raccolto : 2 Erba\n");
    EXPECT_EQ(examined(day).kind, PathInfo::file);

    ReadOnlyFile file;
    ASSERT_TRUE(done(file.open(day)));
    EXPECT_EQ(read_rest(file), "Hai raccolto : 2 Erba\n");

    ASSERT_TRUE(done(replace_file_contents(settings, "ò")));
    EXPECT_EQ(file_content(settings), "ò");

    FolderLock lock;
    EXPECT_EQ(lock.acquire(folder / utf8_path("stato ò.lock")).outcome, FolderLock::acquired);
    FolderLock again;
    // The first lock is still held, so held_elsewhere shows that both calls reached the same file.
    // A name converted differently the second time would give acquired.
    EXPECT_EQ(again.acquire(folder / utf8_path("stato ò.lock")).outcome, FolderLock::held_elsewhere);
}

TEST(SystemErrorText, IsTheSystemsOwnWordsInUtf8) {
    TempDir dir;
    ReadOnlyFile file;
    const FileOutcome opened = file.open(dir / "no-folder" / "2026_12_15_journal.txt");
    ASSERT_FALSE(opened);
    const std::string& error = opened.error;
    ASSERT_FALSE(error.empty());
    EXPECT_TRUE(is_valid_utf8(error)) << error;
    // A lossy conversion can still yield valid UTF-8 with replacement characters in it, so
    // validity alone would not reveal lost letters.
    EXPECT_EQ(error.find(REPLACEMENT_CHARACTER), std::string::npos) << error;
    EXPECT_NE(error.back(), '\n');
    EXPECT_NE(error.back(), '.');
#ifdef _WIN32
    // The words the system has for this failure in the user's language, converted by the standard library. The
    // Wine run repeats this test under a Brazilian Portuguese locale, whose words are not ASCII.
    wchar_t words[512];
    // The folder is what is missing, hence the path error and not the file one. Language 0 lets
    // the system choose by its usual order, and inserts are ignored because no arguments are
    // passed for them.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        ERROR_PATH_NOT_FOUND, 0, words, 512, nullptr);
    ASSERT_GT(length, 0u);
    const std::u8string expected = fs::path(std::wstring(words, length)).u8string();
    std::string_view trimmed(reinterpret_cast<const char*>(expected.data()), expected.size());
    // System messages usually end in a full stop and a line break. Both are cut here, along with
    // spaces, to match the form the checks above demand of the error text.
    while (!trimmed.empty() && std::string_view("\r\n .").find(trimmed.back()) != std::string_view::npos)
        trimmed.remove_suffix(1);
    EXPECT_EQ(error, trimmed);
#endif
}

#ifdef _WIN32
namespace {

// The game's side of the journal: a Windows writer that shares only reading, as an ordinary log writer does.
class GameWriter {
public:
    // Sharing only reading works in both directions: this open fails while another handle has
    // write access, and a reader that does not share writing makes it fail too. OPEN_ALWAYS
    // creates a missing file, OPEN_EXISTING demands one, and CREATE_NEW demands that there is
    // none.
    explicit GameWriter(const fs::path& path, DWORD disposition = OPEN_ALWAYS)
        : handle_(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    GameWriter(const GameWriter&) = delete;
    GameWriter& operator=(const GameWriter&) = delete;
    ~GameWriter() { close(); }

    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Returns void because the ASSERT macros leave the function with a plain return. A failure in
    // here is recorded, but the calling test goes on.
    void append(std::string_view line) {
        DWORD wrote = 0;
        ASSERT_TRUE(WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &wrote, nullptr));
        ASSERT_EQ(wrote, line.size());
    }
    void close() {
        if (is_open()) CloseHandle(handle_);
        // Resetting the handle makes a second close harmless, as when the destructor runs after an
        // explicit close.
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

} // namespace

// One reader, ours, stays open through every step, since each step checks that its handle neither
// blocks the writer nor loses its place in the file.
TEST(WindowsGameSide, AppendsRenamesDeletesAndRecreatesWhileWeRead) {
    TempDir dir;
    const fs::path day = dir.path() / utf8_path("2026_12_15_journal.txt");
    const fs::path rotated = dir.path() / utf8_path("2026_12_15_journal.1.txt");

    GameWriter game(day);
    ASSERT_TRUE(game.is_open()) << GetLastError();
    game.append("line 1\n");

    ReadOnlyFile ours;
    ASSERT_TRUE(done(ours.open(day))) << "the game's writer must not keep us out: ";
    EXPECT_EQ(read_rest(ours), "line 1\n");
    const FileIdentity original = identity_of(ours);

    game.append("line 2\n");
    EXPECT_EQ(read_rest(ours), "line 2\n");

    // The game closes the file and opens it again to append, then renames it: our handle must let it do both.
    game.close();
    {
        // OPEN_EXISTING makes sure the writer gets the same file back and does not quietly create
        // another.
        GameWriter again(day, OPEN_EXISTING);
        ASSERT_TRUE(again.is_open()) << "our handle kept the game from opening its file: " << GetLastError();
        again.append("line 3\n");
    }
    EXPECT_EQ(read_rest(ours), "line 3\n");
    // Windows allows this rename only if every open handle on the file shares deletion, so it
    // tests how ours was opened. The writer's own handles are closed by now.
    ASSERT_TRUE(MoveFileExW(day.c_str(), rotated.c_str(), 0))
        << "our handle kept the game from renaming: " << GetLastError();
    {
        GameWriter after_rename(rotated, OPEN_EXISTING);
        ASSERT_TRUE(after_rename.is_open()) << GetLastError();
        after_rename.append("line 4\n");
    }
    // An open handle belongs to the file and not to its name, so the line written under the new
    // name arrives here.
    EXPECT_EQ(read_rest(ours), "line 4\n");
    // Wine looks an open file's volume up by the name it was opened with, and reports 0 once it is renamed;
    // Windows keeps it. The file index is the file's own either way.
    if (under_wine()) {
        EXPECT_EQ(identity_of(ours).index, original.index);
    } else {
        EXPECT_EQ(identity_of(ours), original);
    }

    // CREATE_NEW fails if the name is still taken, so success shows that the rename freed it
    // although ours is open.
    GameWriter fresh(day, CREATE_NEW);
    ASSERT_TRUE(fresh.is_open()) << "the game could not make a new file of the same name: " << GetLastError();
    fresh.append("new day 1\n");
    EXPECT_NE(examined(day).identity, original);
    EXPECT_TRUE(DeleteFileW(rotated.c_str())) << "our handle kept the game from deleting: " << GetLastError();
    // The old file has nothing new. Text from the fresh file here would mean that the reader had
    // gone by name.
    EXPECT_EQ(read_rest(ours), "");

    ReadOnlyFile next;
    ASSERT_TRUE(done(next.open(day)));
    EXPECT_EQ(read_rest(next), "new day 1\n");
    fresh.append("new day 2\n");
    EXPECT_EQ(read_rest(next), "new day 2\n");
    ours.close();
}

TEST(WindowsReadOnlyAttribute, KeepsAFileFromBeingReplaced) {
    TempDir dir;
    const fs::path file = dir / "agent_state.json";
    write_file(file, "kept");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const FileOutcome outcome = replace_file_contents(file, "lost");
    EXPECT_FALSE(outcome);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(file_content(file), "kept");
    // Cleared only after the checks, since the attribute is what has to make the replacement fail.
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path()))
        ++entries;
    // One entry means that the refused replacement left no temporary file beside the original.
    EXPECT_EQ(entries, 1u);
}
#endif
