#include "app/folder_sessions.h"
#include "app/settings_location.h"
#include "delivery/legacy_state.h"
#include "delivery/sha256.h"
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
    ASSERT_TRUE(store.saved_position());
    EXPECT_EQ(store.saved_position()->offset, 42u);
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

// A journal folder moved to another disk (a new identity, the old path gone) or recreated at the same path takes
// over the state of the folder it replaces, with what waits and how far the day's file was read, and says so; a
// folder that is still there keeps its own.
TEST(FolderSessions, AFolderThatReplacesAnotherTakesOverItsState) {
    struct Case {
        const char* name;
        bool same_path;
        bool old_folder_stays;
        std::size_t taken;
    } cases[] = {
        {"moved to another disk", false, false, 2},
        {"recreated at the same path", true, false, 2},
        {"another folder that is still there", false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir states, base;
        const auto old_folder = base / "JournalLogs";
        std::filesystem::create_directory(old_folder);
        {
            FolderSessions program(states.path(), {});
            const auto opened = program.open(old_folder);
            opened.session->store->add(RUNNING, SavedPosition{HASH, "2026_12_15_journal.txt", 42, 1, 2},
                                       {waiting("uno"), waiting("due")}, false);
        }
        const auto new_folder = c.same_path ? old_folder : base / "Moved";
        if (c.same_path) {
            std::filesystem::rename(old_folder, base / "gone"); // a new folder, a new identity, the same path
            std::filesystem::create_directory(old_folder);
            std::filesystem::remove(base / "gone");
        } else {
            std::filesystem::create_directory(new_folder);
            if (!c.old_folder_stays) std::filesystem::remove(old_folder);
        }
        FolderSessions program(states.path(), {});
        const auto opened = program.open(new_folder);
        DeliveryStore& store = *opened.session->store;
        EXPECT_EQ(store.waiting_count(HASH), c.taken);
        EXPECT_EQ(store.saved_position().has_value(), c.taken > 0);
        const auto taken_from = store.take_taken_over_from();
        EXPECT_EQ(taken_from.has_value(), c.taken > 0);
        if (taken_from) {
            EXPECT_NE(taken_from->find("JournalLogs"), std::string::npos) << *taken_from;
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
