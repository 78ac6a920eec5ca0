#include "platform/file_identity.h"
#include "platform/file_io.h"
#include "support/file_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace alembra;
using namespace alembra::file_fixtures;

namespace fs = std::filesystem;

TEST(ExaminePath, TellsWhatAPathNames) {
    TempDir dir;
    write_file(dir / "2026_12_15_journal.txt", "12345");
    fs::create_directory(dir / "sub");

    struct Case {
        const char* name;
        fs::path path;
        PathInfo::Kind kind;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"missing file", dir / "2026_12_16_journal.txt", PathInfo::missing, 0},
        {"file in a missing folder", dir / "no-folder" / "2026_12_15_journal.txt", PathInfo::missing, 0},
        {"missing folder", dir / "no-folder", PathInfo::missing, 0},
        {"regular file", dir / "2026_12_15_journal.txt", PathInfo::file, 5},
        {"directory spelled with a trailing separator", dir / "sub" / "", PathInfo::other, 0},
        {"directory", dir / "sub", PathInfo::other, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FileResult<PathInfo> result = examine_path(c.path);
        ASSERT_TRUE(done(result));
        const PathInfo& info = result.value;
        EXPECT_EQ(info.kind, c.kind);
        if (c.kind == PathInfo::file) {
            EXPECT_EQ(info.size, c.size);
        }
    }
}

TEST(FileIdentity, NamesTheFileWhateverThePath) {
    TempDir dir;
    const fs::path day = dir / "2026_12_15_journal.txt";
    write_file(day, "first\n");
    fs::create_directory(dir / "sub");

    const PathInfo original = examined(day);
    ASSERT_EQ(original.kind, PathInfo::file);
    EXPECT_EQ(examined(dir / "sub" / ".." / "2026_12_15_journal.txt").identity, original.identity);
    EXPECT_NE(examined(dir / "sub").identity, original.identity);

    ReadOnlyFile held;
    ASSERT_TRUE(done(held.open(day)));
    EXPECT_EQ(identity_of(held), original.identity);

    // The game rotates its journal: the file moves to another name, a new one takes the old name.
    fs::rename(day, dir / "2026_12_15_journal.old");
    EXPECT_EQ(examined(dir / "2026_12_15_journal.old").identity, original.identity);
    write_file(day, "second\n");
    EXPECT_NE(examined(day).identity, original.identity);
    EXPECT_EQ(identity_of(held), original.identity);

#ifndef _WIN32
    // Deleted while we hold it, then made anew: held open, the old file cannot hand its number to the new one.
    // (Windows before 10 1809 and Wine keep a deleted file's name until its last handle closes.)
    ReadOnlyFile second;
    ASSERT_TRUE(done(second.open(day)));
    const FileIdentity before = identity_of(second);
    fs::remove(day);
    EXPECT_EQ(examined(day).kind, PathInfo::missing);
    write_file(day, "third\n");
    EXPECT_NE(examined(day).identity, before);
#endif
}
