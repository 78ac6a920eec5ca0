/*
 * Reads proxy settings given as text, with no system calls of its own. One part picks from a proxy
 * list the address HTTPS should use, another decides whether a host and port are on the bypass
 * list, and another takes the host and port out of a URL. They share the small text helpers at the
 * top, which compare ASCII letters without case and cut lists into views of the caller's text.
 * Nothing is kept between calls.
 */
#include "platform/system_proxy.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace alembra::proxy_rules {

namespace {

char lower(char c) {
    // tolower is undefined for negative values, which a plain char above 127 may have, hence the
    // cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool same_text(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Runs of separators give no empty parts. The parts point into text, so it must outlive them.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
        if (end > at) parts.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

std::string_view without_scheme(std::string_view address) {
    const std::size_t scheme_end = address.find("://");
    return scheme_end == std::string_view::npos ? address : address.substr(scheme_end + 3);
}

// "*" stands for any run of characters, also none; the rest compares without case.
bool glob_match(std::string_view pattern, std::string_view text) {
    // star and star_text remember the last "*" and where its run ends. On a mismatch that run
    // grows by one character and matching resumes behind the star: "*ab" against "aab" fails at
    // the second "a", retries from there and succeeds. Earlier stars need no retry.
    std::size_t p = 0, t = 0, star = std::string_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

bool proxy_variable_set(const std::function<const char*(const char*)>& read_variable) {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        const char* value = read_variable(name);
        // A variable set to empty text counts as not set.
        if (value && *value) return true;
    }
    return false;
}

std::string https_proxy_of(std::string_view list) {
    const std::vector<std::string_view> entries = split(list, "; \t\r\n");
    std::string_view socks;
    for (std::string_view entry : entries) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // One address for every protocol; where a list mixes both, Windows reads the first plain one so too.
            return "http://" + std::string(without_scheme(entry));
        }
        const std::string_view protocol = entry.substr(0, equals);
        const std::string_view address = without_scheme(entry.substr(equals + 1));
        // An entry such as "https=" names no proxy, so the search goes on.
        if (address.empty()) continue;
        if (same_text(protocol, "https")) return "http://" + std::string(address);
        if (same_text(protocol, "socks") && socks.empty()) socks = address;
    }
    // Without an entry of its own, HTTPS goes through the SOCKS proxy where there is one (Windows speaks SOCKS 4).
    return socks.empty() ? std::string() : "socks4://" + std::string(socks);
}

bool bypassed(std::string_view host, unsigned port, std::string_view bypass_list) {
    const std::string with_port = std::string(host) + ":" + std::to_string(port);
    for (std::string_view entry : split(bypass_list, ";, \t\r\n")) {
        if (same_text(entry, "<local>")) {
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) return true;
            continue;
        }
        const std::string_view pattern = without_scheme(entry);
        // A pattern with a port is held against host:port, so "example.com:8443" bypasses that
        // port alone, while "*.example.com" bypasses every port.
        const bool names_port = pattern.find(':') != std::string_view::npos && pattern.front() != '[';
        if (glob_match(pattern, names_port ? std::string_view(with_port) : host)) return true;
    }
    return false;
}

bool sign_in_for_script(SystemProxy::Source source) {
    return source == SystemProxy::script;
}

HostPort host_port_of(std::string_view url) {
    HostPort result;
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return result;
    const std::string_view scheme = url.substr(0, scheme_end);
    std::string_view rest = url.substr(scheme_end + 3);
    // Cutting at the path, query or fragment comes first, so that an "@" or ":" further on is not
    // taken for user info or a port.
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    rest = rest.substr(rest.find('@') == std::string_view::npos ? 0 : rest.find('@') + 1);
    std::string_view port_text;
    if (!rest.empty() && rest.front() == '[') { // [IPv6]:port
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) return result;
        result.host = std::string(rest.substr(1, close - 1));
        if (close + 1 < rest.size() && rest[close + 1] == ':') port_text = rest.substr(close + 2);
    } else {
        const std::size_t colon = rest.find(':');
        result.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port_text = rest.substr(colon + 1);
    }
    unsigned port = 0;
    for (char c : port_text) {
        // Checking before the multiplication keeps port at 655359 at most, so a long run of digits
        // cannot overflow; the range check below rejects what is still too large.
        if (c < '0' || c > '9' || port > 65535) return {};
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port_text.empty()) port = same_text(scheme, "https") ? 443 : same_text(scheme, "http") ? 80 : 0;
    if (port == 0 || port > 65535 || result.host.empty()) return {};
    result.port = port;
    return result;
}

} // namespace alembra::proxy_rules
