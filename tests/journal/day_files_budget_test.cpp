// The folder search's budget counts what it costs: folders opened, each of which may sit on a share that hangs.
// The standard library opens every folder it lists through fdopendir, which this program stands in for to count.
#include "journal/day_files_search.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <string>

using namespace alembra;

namespace {

std::atomic<int> folders_opened{0};

} // namespace

extern "C" DIR* fdopendir(int fd) {
    using Real = DIR* (*)(int);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fdopendir"));
    ++folders_opened;
    return real(fd);
}

TEST(DayFilesSearch, OpensNoFolderOnceTheBudgetIsSpent) {
    TempDir large;
    for (int i = 0; i < 50; ++i)
        std::filesystem::create_directories(large / ("folder-" + std::to_string(i)) / "inner");
    struct Budget {
        std::size_t names;
        int most_opened;
    };
    // 10 names: the top folder's listing spends them all. 60: the top folder, then folders until 60 names.
    for (const Budget budget : {Budget{10, 1}, Budget{60, 1 + 10}}) {
        SCOPED_TRACE(budget.names);
        folders_opened = 0;
        const DayFilesSearch found = search_day_files(large.path(), budget.names);
        EXPECT_FALSE(found.in_folder);
        EXPECT_LE(folders_opened.load(), budget.most_opened);
    }
}
