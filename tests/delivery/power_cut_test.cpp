// What a power cut leaves of the state file: everything up to the last flush, and of what was appended after it
// only some pages, in any order.
#include "delivery/delivery_store.h"
#include "platform/boot_clock.h"
#include "platform/durable_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace alembra;

namespace {

constexpr const char* DAY1 = "2026_12_15_journal.txt";
const RunFlag RUNNING{true};

std::string contents_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A burst read at once waits on the disk, its first window on its way; ten outcomes and a run of positions follow
// unflushed, and the cut tears a page out of them while the pages after it reached the disk. Only the window that
// was under way may have arrived: the rest is sent, nothing is lost.
TEST(PowerCut, ATornPageInTheUnflushedEndCostsAtMostTheWindowUnderWay) {
    constexpr std::size_t BURST = 1200, WINDOW = 64;
    TempDir dir;
    const auto file = dir / "state.json";
    std::string flushed, appended;
    {
        DeliveryStore store(file);
        std::vector<OwnedEvent> burst;
        for (std::size_t i = 0; i < BURST; ++i)
            burst.push_back({"hash", {"2026-12-15T10:04:00", "r" + std::to_string(i), 1}});
        auto added = store.add(RUNNING, SavedPosition{"hash", DAY1, 100, 1, 2}, burst, true, WINDOW);
        ASSERT_TRUE(added.batch);
        flushed = contents_of(file); // the read and its window's mark, on the disk before any request
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(added.batch->next());
            added.batch->done();
        }
        for (std::uint64_t i = 0; i < 60; ++i)
            store.save_position(RUNNING, SavedPosition{"hash", DAY1, 200 + i, 1, 2});
        appended = contents_of(file);
    }
    ASSERT_EQ(appended.compare(0, flushed.size(), flushed), 0);
    ASSERT_GT(appended.size(), flushed.size() + 4096 + 1024);
    std::string cut = appended;
    cut.replace(flushed.size() + 100, 4096, std::string(4096, '\0'));
    const std::string boot = boot_session(); // the machine came back: another boot
    ASSERT_FALSE(boot.empty());
    const std::size_t at = cut.find(boot);
    ASSERT_LT(at, cut.find('\n'));
    cut.replace(at, boot.size(), "another boot");
    ASSERT_TRUE(replace_file_contents(file, cut));

    DeliveryStore again(file);
    const auto problem = again.take_opening_problem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, StateProblem::torn);
    EXPECT_LE(again.take_interrupted().size(), WINDOW);
    EXPECT_GE(again.waiting_count("hash"), BURST - WINDOW);
}

} // namespace
