#include "app/folder_sessions.h"
#include "app/settings_location.h"
#include "delivery/legacy_state.h"
#include "delivery/sha256.h"
#include "journal/fingerprint.h"
#include "platform/program_paths.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace alembra;

namespace {

const std::string HASH = sha256_hex("token-of-the-player");
const RunFlag RUNNING{true};

OwnedEvent waiting(const std::string& reagent) {
    return {HASH, {"2026-12-15T10:04:00", reagent, 1}};
}

// Two copies of the program (two settings folders, one user, so one states folder), each on a folder of its own:
// each keeps the state of its folder, so neither delivers what waits for the other.
TEST(FolderSessions, EachFolderHasAStateOfItsOwn) {
    TempDir states, one, two;
    FolderSessions first(states.path(), {}), second(states.path(), {});
    {
        const auto a = first.open(one.path());
        ASSERT_TRUE(a.session);
        a.session->store->add(RUNNING, std::nullopt, {waiting("per la prima")}, false);
        const auto b = second.open(two.path());
        ASSERT_TRUE(b.session);
        EXPECT_EQ(b.session->store->waiting_count(HASH), 0u);
        EXPECT_FALSE(b.session->store->take_waiting(RUNNING, HASH, 10));
        EXPECT_EQ(second.count_queued(one.path())[HASH], 1u); // read without taking: the count shown before a start
    }
    const auto again = second.open(one.path());
    ASSERT_TRUE(again.session);
    EXPECT_EQ(again.session->store->waiting_count(HASH), 1u);
}

#ifndef _WIN32
// The count shown beside the status trusts a state file as the run does: one that others may change tells nothing.
TEST(FolderSessions, TheQueueIsNotCountedFromAStateOthersMayChange) {
    TempDir states, journal;
    FolderSessions program(states.path(), {});
    {
        const auto opened = program.open(journal.path());
        ASSERT_TRUE(opened.session);
        opened.session->store->add(RUNNING, std::nullopt, {waiting("in attesa")}, false);
    }
    ASSERT_EQ(program.count_queued(journal.path())[HASH], 1u);
    for (const auto& entry : std::filesystem::directory_iterator(states.path()))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::others_write,
                                     std::filesystem::perm_options::add);
    EXPECT_TRUE(program.count_queued(journal.path()).empty());
}
#endif

// A link in the place of the states folder could lead to a folder every user shares: not used, nor made private.
TEST(FolderSessions, ALinkInTheStatesFoldersPlaceIsRefused) {
    TempDir dir, journal;
    std::filesystem::create_directory(dir / "shared");
    std::filesystem::permissions(dir / "shared", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    std::filesystem::create_directory_symlink(dir / "shared", dir / "Alembra Agent");
    FolderSessions program(dir / "Alembra Agent", {});
    const FolderSessions::Opened opened = program.open(journal.path());
    EXPECT_FALSE(opened.session);
    EXPECT_EQ(opened.refusal, FolderSessions::Opened::state_not_own);
    EXPECT_EQ(opened.error, "«" + (dir / "Alembra Agent").string() + "» è un collegamento");
    EXPECT_EQ(std::filesystem::status(dir / "shared").permissions(),
              std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "shared"));
}

// The same folder spelt otherwise (a trailing separator, ".", a symbolic link) is the same folder: one lock, one
// state. Another program cannot take it while this one holds it, and takes it once this one lets go.
TEST(FolderSessions, EverySpellingOfAFolderIsOneSession) {
    TempDir states, journal, links;
    FolderSessions program(states.path(), {}), other(states.path(), {});
    auto held = program.open(journal.path());
    ASSERT_TRUE(held.session);
    held.session->store->add(RUNNING, std::nullopt, {waiting("w")}, false);
    std::vector<std::filesystem::path> spellings = {journal.path() / "", journal.path() / "."};
#ifndef _WIN32
    std::filesystem::create_directory_symlink(journal.path(), links / "link");
    spellings.push_back(links / "link");
#endif
    for (const auto& spelling : spellings) {
        SCOPED_TRACE(spelling.string());
        EXPECT_EQ(program.open(spelling).session, held.session);
        EXPECT_EQ(program.count_queued(spelling)[HASH], 1u);
        EXPECT_FALSE(other.open(spelling).session);
    }
    const std::weak_ptr<FolderSession> gone = held.session;
    held.session.reset();
    ASSERT_TRUE(gone.expired());
    const auto taken = other.open(spellings.back());
    ASSERT_TRUE(taken.session);
    EXPECT_EQ(taken.session->store->waiting_count(HASH), 1u);
}

// The state an earlier version kept beside its settings is taken over once by the folder it names, and removed;
// another folder does not take it.
TEST(FolderSessions, TheEarlierStateIsTakenOverOnceByItsFolder) {
    TempDir states, settings, journal, elsewhere;
    const auto legacy_file = settings / "agent_state.json";
    LegacyState legacy;
    legacy.position = LegacyPosition{HASH, journal.path().string(), "2026_12_15_journal.txt", 42, 1, 2};
    legacy.outbox = {waiting("in coda")};
    legacy.in_flight = waiting("in volo");
    std::ofstream(legacy_file) << serialize_legacy_state(legacy) << "\n";

    FolderSessions program(states.path(), legacy_file);
    EXPECT_EQ(program.open(elsewhere.path()).session->store->waiting_count(HASH), 0u);
    EXPECT_TRUE(std::filesystem::exists(legacy_file));

    const auto opened = program.open(journal.path());
    DeliveryStore& store = *opened.session->store;
    EXPECT_EQ(store.waiting_count(HASH), 1u);
    EXPECT_FALSE(std::filesystem::exists(legacy_file));
    ASSERT_EQ(store.saved_positions().size(), 1u);
    EXPECT_EQ(store.saved_positions().front().offset, 42u);
    const auto interrupted = store.take_interrupted();
    ASSERT_EQ(interrupted.size(), 1u);
    EXPECT_EQ(interrupted.front().event.reagent, "in volo");
}

#ifndef _WIN32
// An earlier version's state beside the program that others may change (or another user's) is not taken over: it
// could send anything under the player's token.
TEST(FolderSessions, AnEarlierStateOthersMayChangeIsNotTakenOver) {
    TempDir states, settings, journal;
    const auto legacy_file = settings / "agent_state.json";
    LegacyState legacy;
    legacy.outbox = {waiting("in coda")};
    std::ofstream(legacy_file) << serialize_legacy_state(legacy) << "\n";
    std::filesystem::permissions(legacy_file, std::filesystem::perms::others_write, std::filesystem::perm_options::add);

    FolderSessions program(states.path(), legacy_file);
    const auto opened = program.open(journal.path());
    ASSERT_TRUE(opened.session);
    EXPECT_EQ(opened.session->store->waiting_count(HASH), 0u);
    EXPECT_TRUE(std::filesystem::exists(legacy_file));
}
#endif

// A legacy state that cannot be removed (a read-only folder, or on Windows a file held open) is still taken over
// once: the folder's state records which file it took, for this program and the next, with a position or without
// one. Here the file comes back after each removal as the very same file (a second hard link to it), as if it had
// never been removed, which works for root too.
TEST(FolderSessions, AnEarlierStateThatCannotBeRemovedIsTakenOverOnce) {
    for (const bool names_its_folder : {true, false}) {
        SCOPED_TRACE(names_its_folder ? "naming its folder" : "naming none");
        TempDir states, settings, journal, other;
        const auto legacy_file = settings / "agent_state.json";
        LegacyState legacy;
        if (names_its_folder)
            legacy.position = LegacyPosition{HASH, journal.path().string(), "2026_12_15_journal.txt", 42, 1, 2};
        legacy.outbox = {waiting("in coda")};
        legacy.in_flight = waiting("in volo");
        std::ofstream(legacy_file) << serialize_legacy_state(legacy) << "\n";
        std::filesystem::create_hard_link(legacy_file, settings / "same file");

        std::size_t taken = 0, told = 0;
        for (int round = 0; round < 4; ++round) { // four starts of the program, each with fresh stores
            FolderSessions program(states.path(), legacy_file);
            const TempDir* order[] = {round % 2 ? &other : &journal, round % 2 ? &journal : &other};
            for (const TempDir* folder : order) {
                const auto opened = program.open(folder->path());
                taken += opened.session->store->waiting_count(HASH);
                told += opened.session->store->take_interrupted().size();
                if (auto batch = opened.session->store->take_waiting(RUNNING, HASH, 10))
                    while (batch->next())
                        batch->done();
            }
            if (!std::filesystem::exists(legacy_file))
                std::filesystem::create_hard_link(settings / "same file", legacy_file);
        }
        EXPECT_EQ(taken, 1u);
        EXPECT_EQ(told, 1u);
    }
}

// A state passes to another folder only on proof that it is the same journal: the folder it was kept for cannot be
// found any more, and the new one holds the day's file with the same bytes before the saved position (moved to
// another disk, recreated, copied). The same path alone (two installs behind one link), or a folder missing for now
// (a drive unplugged), is no proof: the state stays where it is, and what waits in it is named at the start; once
// the old folder is back, it is its own.
TEST(FolderSessions, AStatePassesToAnotherFolderOnlyOnProof) {
    const std::string day = "2026_12_15_journal.txt";
    const std::string read = "[12/15/2026 10:04]  Sistema: Hai raccolto : 1 uno\n"
                             "[12/15/2026 10:05]  Sistema: Hai raccolto : 1 due\n";
    const std::string other_install = "[12/15/2026 09:00]  Sistema: Hai raccolto : 7 altro\n"
                                      "[12/15/2026 09:01]  Sistema: Hai raccolto : 7 altro\n";
    enum Move { moved, recreated, copied_old_stays, link_switched, unplugged, copy_cut_short, recreated_empty };
    struct Case {
        const char* name;
        Move move;
        std::size_t taken;
    } cases[] = {
        {"moved to another disk", moved, 2},
        {"recreated at the same path with its files", recreated, 2},
        {"copied, the old folder still there", copied_old_stays, 0},
        {"a link switched to another install", link_switched, 0},
        {"the old folder missing for now", unplugged, 0},
        {"the day's file shorter than the position", copy_cut_short, 0},
        {"recreated at the same path, empty", recreated_empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir states, base;
        const auto old_folder = base / "JournalLogs";
        std::filesystem::create_directory(old_folder);
        std::ofstream(old_folder / day, std::ios::binary) << read;
        const Fingerprint before = fingerprint_of_text(read);
        const SavedPosition position{HASH, day, read.size(), 1, 2, before.head, before.tail};
        {
            FolderSessions program(states.path(), {});
            const auto opened = program.open(old_folder);
            opened.session->store->add(RUNNING, position, {waiting("uno"), waiting("due")}, false);
        }
        const bool same_path = c.move == recreated || c.move == recreated_empty || c.move == link_switched;
        const auto new_folder = same_path ? old_folder : base / "Moved";
        std::filesystem::rename(old_folder, base / "away"); // the old folder's identity is no longer at its path
        std::filesystem::create_directory(new_folder);
        const std::string content = c.move == link_switched ? other_install
                                    : c.move == unplugged   ? other_install
                                    : c.move == copy_cut_short
                                        ? read.substr(0, read.size() - 5)
                                        : read + "[12/15/2026 10:06]  Sistema: Hai raccolto : 1 tre\n";
        if (c.move != recreated_empty) std::ofstream(new_folder / day, std::ios::binary) << content;
        if (c.move == copied_old_stays) std::filesystem::rename(base / "away", old_folder);
        if (c.move == moved || c.move == recreated || c.move == copy_cut_short)
            std::filesystem::remove_all(base / "away");

        FolderSessions program(states.path(), {});
        {
            const auto opened = program.open(new_folder);
            DeliveryStore& store = *opened.session->store;
            EXPECT_EQ(store.waiting_count(HASH), c.taken);
            EXPECT_EQ(!store.saved_positions().empty(), c.taken > 0);
            const auto taken_from = store.take_taken_over_from();
            EXPECT_EQ(taken_from.has_value(), c.taken > 0);
            if (taken_from) {
                EXPECT_NE(taken_from->find("JournalLogs"), std::string::npos) << *taken_from;
            }
            const auto lost = store.take_waiting_elsewhere();
            const bool old_found = c.move == copied_old_stays;
            if (c.taken > 0 || old_found) {
                EXPECT_TRUE(lost.empty());
            } else {
                ASSERT_EQ(lost.size(), 1u);
                EXPECT_EQ(lost[0].count, 2u);
                EXPECT_NE(lost[0].folder.find("JournalLogs"), std::string::npos) << lost[0].folder;
            }
            EXPECT_TRUE(store.take_waiting_elsewhere().empty()); // once per start
        }
        if (c.move == unplugged || c.move == link_switched) { // the old folder back (the link switched back)
            if (same_path) std::filesystem::rename(old_folder, base / "other-install");
            std::filesystem::rename(base / "away", old_folder);
            const auto back = program.open(old_folder);
            EXPECT_EQ(back.session->store->waiting_count(HASH), 2u);
            EXPECT_EQ(back.session->store->saved_positions(), std::vector<SavedPosition>{position});
        }
    }
}

// Beside the program's own file, whatever the working folder: started by name through PATH, the path the program
// was started by says nothing about where it lies.
TEST(SettingsLocation, BesideTheProgramFileWhateverTheWorkingFolder) {
    TempDir elsewhere;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());
    const auto found = settings_file_of_program("alembra-agent");
    std::filesystem::current_path(before);
    EXPECT_EQ(found, executable_path().parent_path() / "agent_config.json");
}

} // namespace
