#pragma once

#include "delivery/delivery_store.h"
#include "platform/file_identity.h"
#include "platform/folder_lock.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace alembra {

// A journal folder taken by this program: its lock, and its delivery state, written only while the lock is held.
// Shared by the runs on the folder and their workers, so that a stopped run's worker finishing its last request
// still holds the lock; released when the last of them lets go.
struct FolderSession {
    FolderLock lock;
    FolderLock share_lock; // held too when the folder lies on a network share
    std::shared_ptr<DeliveryStore> store;
};

// The folder sessions of this program, one per folder identity, whatever the spelling of its path.
class FolderSessions {
public:
    // states_folder: where the states of the folders, and their locks, are kept (empty: none, and no folder is taken);
    // legacy_state: the state file of earlier versions, taken over by the folder it names. Each folder's lock is
    // kept beside its state.
    FolderSessions(std::filesystem::path states_folder, std::filesystem::path legacy_state)
        : states_folder_(std::move(states_folder)), legacy_state_(std::move(legacy_state)) {}

    // The program's sessions: the states in state_folder (empty: beside the settings file; without one, none),
    // the state file of earlier versions beside the settings file.
    static std::shared_ptr<FolderSessions> of_program(const std::filesystem::path& settings_file,
                                                      const std::filesystem::path& state_folder);

    struct Opened {
        std::shared_ptr<FolderSession> session; // null: not taken
        // Without a session: why the folder could not be taken; empty when another program follows it.
        enum Refusal { taken_elsewhere, lock_failed, state_not_own } refusal = taken_elsewhere;
        std::string error{}; // as the window shows it
    };
    // The session of folder, an existing directory: the one this program has, or a new one with the lock taken.
    // Looks at the folder, so it is called off the window's thread; one call at a time.
    Opened open(const std::filesystem::path& folder);

    // How many gatherings wait in folder's state to be sent, by token hash, read from its file without taking
    // anything; empty when unknown, and when the state is not the user's own (as a run would not use it). Uses
    // nothing that changes: callable from any thread.
    std::map<std::string, std::size_t> count_queued(const std::filesystem::path& folder) const;

private:
    using Key = std::pair<std::uint64_t, std::uint64_t>;

    std::filesystem::path states_folder_;
    std::filesystem::path legacy_state_;
    std::mutex mutex_; // guards the map below
    std::map<Key, std::weak_ptr<FolderSession>> sessions_;
};

} // namespace alembra
