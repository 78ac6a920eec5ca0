#include "journal/line_splitter.h"

#include "journal/utf8.h"

#include <algorithm>
#include <cstring>

namespace alembra {

namespace {

// Position of the first CR or LF in text, or npos. may_hold_cr is false when the caller knows there is no CR.
std::size_t find_line_break(std::string_view text, bool may_hold_cr) {
    const void* lf = std::memchr(text.data(), '\n', text.size());
    const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
    if (may_hold_cr) {
        const void* cr = std::memchr(text.data(), '\r', lf_at);
        if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
    }
    return lf ? lf_at : std::string_view::npos;
}

} // namespace

bool LineSplitter::feed(std::string_view bytes, LineSink& sink) {
    const std::uint64_t piece_start = fed_;
    const std::size_t piece_size = bytes.size();
    fed_ += piece_size;
    const auto consumed = [&] { return piece_start + (piece_size - bytes.size()); };
    if (skip_lf_ && !bytes.empty()) {
        if (bytes.front() == '\n') {
            bytes.remove_prefix(1);
            if (held_.empty() && !skipping_) line_end_ = consumed();
        }
        skip_lf_ = false;
    }
    // Most journals end lines with LF alone: one look for CR per piece saves one per line.
    const bool may_hold_cr = std::memchr(bytes.data(), '\r', bytes.size()) != nullptr;
    // Likewise one look at the whole piece tells whether its lines need decoding at all.
    const bool piece_is_ascii = is_ascii(bytes);
    while (!bytes.empty()) {
        const std::size_t end = find_line_break(bytes, may_hold_cr);
        if (end == std::string_view::npos) {
            if (skipping_) return true;
            if (held_.size() + bytes.size() > max_line_bytes_) {
                held_.clear();
                skipping_ = true;
                return sink.overlong();
            }
            held_.append(bytes);
            return true;
        }

        const std::string_view segment = bytes.substr(0, end);
        std::size_t next = end + 1;
        if (bytes[end] == '\r') {
            if (next < bytes.size()) {
                if (bytes[next] == '\n') ++next;
            } else {
                skip_lf_ = true;
            }
        }
        bytes.remove_prefix(next);
        line_end_ = consumed();

        if (skipping_) {
            skipping_ = false; // the overlong line has ended; it was reported when it began
            continue;
        }
        bool go_on;
        if (held_.empty()) {
            go_on = segment.size() > max_line_bytes_ ? sink.overlong()
                    : piece_is_ascii                 ? sink.line(segment)
                                                     : deliver(segment, sink);
        } else if (held_.size() + segment.size() > max_line_bytes_) {
            held_.clear();
            go_on = sink.overlong();
        } else {
            held_.append(segment);
            go_on = deliver(held_, sink);
            held_.clear();
        }
        if (!go_on) return false;
    }
    return true;
}

bool LineSplitter::pass_over(std::uint64_t count, LineSink& sink) {
    // One more byte than a line may hold makes the line overlong, whatever else it takes.
    const std::size_t fed_now = static_cast<std::size_t>(std::min<std::uint64_t>(count, max_line_bytes_ + 1));
    if (!feed(std::string(fed_now, '\0'), sink)) return false;
    fed_ += count - fed_now;
    return true;
}

bool LineSplitter::finish(LineSink& sink) {
    bool go_on = true;
    const std::uint64_t fed = fed_;
    line_end_ = fed;
    if (!skipping_ && !held_.empty()) go_on = deliver(held_, sink);
    reset();
    fed_ = line_end_ = fed; // everything fed so far now belongs to handed-over lines
    return go_on;
}

void LineSplitter::reset() {
    fed_ = 0;
    line_end_ = 0;
    held_.clear();
    skipping_ = false;
    skip_lf_ = false;
}

bool LineSplitter::deliver(std::string_view raw, LineSink& sink) {
    if (is_valid_utf8(raw)) return sink.line(raw);
    decoded_.clear();
    append_utf8_lossy(decoded_, raw);
    return sink.line(decoded_);
}

} // namespace alembra
