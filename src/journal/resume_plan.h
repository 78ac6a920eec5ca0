#pragma once

// The follower's one choice of where a saved or remembered position goes on (journal_follower.cpp,
// journal_catch_up.cpp).

#include "journal/follower_notice.h"
#include "journal/journal_follower.h"

#include <cstdint>
#include <optional>

namespace alembra {

// Where reading goes on in a file from a position saved or remembered in it, and what to say of it.
struct ResumePlan {
    std::uint64_t start = 0;
    std::optional<FollowerNotice::Kind> note; // none: reading goes on where it was
    bool check_bytes = false;                 // the bytes before start decide, once the file is open
};

// The one choice of where a position goes on in a file of this size, identity and birth. The same identity with
// another birth is a new file the system gave the old one's number, and a file shorter than it was when the
// position was saved was rewritten: both are read from their start. Saved with what the file held before it, those
// bytes decide, whatever the identity (a folder copied elsewhere gives new ones); without them, a file that is
// another is read from its start, as is one shorter than the position; otherwise reading goes on.
inline ResumePlan plan_resume(const FilePosition& from, std::uint64_t size, const FileIdentity& identity,
                              std::optional<std::uint64_t> born = std::nullopt) {
    if (from.identity == identity && from.born && born && *from.born != *born) return {0, FollowerNotice::replaced};
    if (from.size && size < *from.size) return {0, FollowerNotice::cut_short};
    if (from.fingerprint && size >= from.offset) return {from.offset, std::nullopt, true};
    if (from.identity != identity) return {0, FollowerNotice::replaced};
    if (size < from.offset) return {0, FollowerNotice::cut_short};
    return {from.offset, std::nullopt};
}

} // namespace alembra
