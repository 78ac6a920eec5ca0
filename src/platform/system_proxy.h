#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace alembra {

// The proxy that the operating system's own settings choose for one address, where a program has to ask for it
// itself (Windows: the user's proxy settings, read through WinHTTP). Elsewhere, and where one of the standard proxy
// variables is set, libcurl's own reading of the variables decides.
struct SystemProxy {
    enum Kind {
        none,   // the system names no proxy, or leaves it to the proxy variables: connect as libcurl decides
        direct, // the settings name a proxy, but not for this address: its bypass list, or the script said so
        proxy,  // through `address`
    };
    enum Source {
        fixed,    // the proxy the settings name, and its bypass list
        script,   // the automatic configuration script at `script_url`
        detected, // a script found by automatic detection (WPAD)
    };
    Kind kind = none;
    Source source = fixed;
    std::string address{};    // with proxy: scheme://host:port, as libcurl takes it
    std::string script_url{}; // the script the settings name, also when it failed
    std::string error{};      // the named script could not be read or run; the fixed proxy (or none) was taken instead

    bool operator==(const SystemProxy&) const = default;
};

// Asks the operating system; blocks while an automatic configuration script is found and run. Never throws.
SystemProxy system_proxy_for(const std::string& url);

// The pieces of that choice that are the same on every system, kept apart so that they can be tried anywhere.
namespace proxy_rules {

// Whether one of the variables through which libcurl takes a proxy for HTTPS is set (not empty).
bool proxy_variable_set(const std::function<const char*(const char*)>& read_variable);

// The proxy for an HTTPS request from a Windows proxy list: "host:port" for every protocol, or per protocol
// ("http=a:80;https=b:8080;socks=c:1080"), possibly with "http://" before an address; several addresses separated by
// ";" or spaces (what an automatic configuration script answers) take the first. Empty: none for HTTPS.
std::string https_proxy_of(std::string_view list);

// Whether host (port) is reached directly by a Windows bypass list: entries separated by ";", "," or spaces, with
// "*" as a wildcard, an optional "scheme://" and ":port"; "<local>" names every host without a dot. Case-insensitive.
bool bypassed(std::string_view host, unsigned port, std::string_view bypass_list);

// Whether a configuration script is fetched with the user's Windows sign-in when its server asks for one: only a
// script the settings name, as browsers do. A script found by detection (WPAD) comes from whatever host the
// network at hand names, which must not get an answer to a sign-in challenge (NTLM) that it could replay.
bool sign_in_for_script(SystemProxy::Source source);

// The host and port of an http(s) URL; port 0 when the URL cannot be read.
struct HostPort {
    std::string host;
    unsigned port = 0;
};
HostPort host_port_of(std::string_view url);

} // namespace proxy_rules

} // namespace alembra
