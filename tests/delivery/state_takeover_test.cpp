#include "delivery/delivery_store.h"
#include "delivery/state_recovery.h"
#include "platform/file_identity.h"
#include "platform/utf8_path.h"
#include "support/delivery_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace alembra;
using namespace alembra::delivery_fixtures;

namespace {

// Journal folders and the states folder they share, as the program keeps them.
class StateTakeover : public ::testing::Test {
protected:
    // The state of folder, a store that takes over as the program's would; proven: whether folder holds the
    // journal a state was read from.
    DeliveryStore store_of(const std::filesystem::path& folder, bool proven) {
        const FileIdentity identity = *identity_of_folder(folder);
        return DeliveryStore(
            state_file_of_folder(states_.path(), identity),
            StatePlace{utf8_from_path(folder), identity, states_.path(), {}, [proven](const SavedPosition&) {
                           return proven;
                       }});
    }

    // Two gatherings wait in the old folder's state, read up to a fingerprinted position.
    void leave_two_waiting() {
        DeliveryStore old = store_of(old_folder_, false);
        SavedPosition position{"hash", DAY1, 100, 1, 2};
        position.head = 11;
        position.tail = 22;
        ASSERT_EQ(old.add(RUNNING, position, {waiting("uno"), waiting("due")}, false).queued, 2u);
    }

    TempDir states_, base_;
    std::filesystem::path old_folder_ = base_ / "JournalLogs";
    std::filesystem::path new_folder_ = base_ / "Moved";
};

// A folder seen for the first time takes over another folder's state only when that folder cannot be found any
// more and this one holds its journal; otherwise what waits there stays its own, and is named when it is lost.
TEST_F(StateTakeover, AStatePassesOnlyFromAFolderThatIsGoneAndOnProof) {
    struct Case {
        const char* name;
        bool old_gone;
        bool proven;
        std::size_t taken;
        std::size_t named_lost;
    };
    const Case cases[] = {
        {"gone, and the journal proven", true, true, 2, 0},
        {"gone, but another journal", true, false, 0, 2},
        {"still there, the journal the same", false, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(base_.path());
        std::filesystem::create_directories(old_folder_);
        std::filesystem::create_directories(new_folder_);
        for (const auto& entry : std::filesystem::directory_iterator(states_.path()))
            std::filesystem::remove(entry.path());
        leave_two_waiting();
        if (c.old_gone) std::filesystem::rename(old_folder_, base_ / "away");

        DeliveryStore moved = store_of(new_folder_, c.proven);
        EXPECT_EQ(moved.waiting_count("hash"), c.taken);
        const auto taken_from = moved.take_taken_over_from();
        EXPECT_EQ(taken_from.has_value(), c.taken > 0);
        if (taken_from) {
            EXPECT_EQ(*taken_from, utf8_from_path(old_folder_));
        }
        const auto lost = moved.take_waiting_elsewhere();
        if (c.named_lost) {
            ASSERT_EQ(lost.size(), 1u);
            EXPECT_EQ(lost[0], (WaitingInLostFolder{utf8_from_path(old_folder_), c.named_lost}));
        } else {
            EXPECT_TRUE(lost.empty());
        }
    }
}

// Once taken over, the state is this folder's alone: the old folder's file is gone, and nothing is taken twice.
TEST_F(StateTakeover, AStateTakenOverIsTakenOnce) {
    std::filesystem::create_directories(old_folder_);
    std::filesystem::create_directories(new_folder_);
    leave_two_waiting();
    std::filesystem::rename(old_folder_, base_ / "away");
    {
        DeliveryStore moved = store_of(new_folder_, true);
        ASSERT_EQ(moved.waiting_count("hash"), 2u);
    }
    std::size_t state_files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(states_.path()))
        ++state_files;
    EXPECT_EQ(state_files, 1u);
    DeliveryStore again = store_of(new_folder_, true);
    EXPECT_EQ(again.waiting_count("hash"), 2u);
    EXPECT_FALSE(again.take_taken_over_from());
}

} // namespace
