#pragma once

#include <QString>

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace alembra {

// How many gatherings wait in each journal folder's state to be sent (the "{n} in coda" beside the status), by
// token hash, as far as the window knows: counted off the window's thread (FolderSessions::count_queued) or told by
// the current run, so that typing in the fields never touches the disk. Folders are keyed by the text in the folder
// field. UI thread only.
class QueueCounts {
public:
    using ByToken = std::map<std::string, std::size_t>;

    // nullopt while the folder's counts are not known: ask() for them.
    std::optional<std::size_t> known(const QString& folder, const std::string& token_hash) const;
    void remember(const QString& folder, ByToken counts);
    void set(const QString& folder, const std::string& token_hash, std::size_t count);
    void forget(const QString& folder);

    // Whether a count of this folder should start now: false while another count is under way (the folder is then
    // counted next, the latest asked for).
    bool ask(const QString& folder);
    // The count under way is over; gives the folder to count next, if one was asked for meanwhile.
    std::optional<QString> count_done();

private:
    std::map<QString, ByToken> known_;
    bool counting_ = false;
    QString counting_folder_;
    std::optional<QString> next_;
};

} // namespace alembra
