/*
 * Chooses the proxy for one URL from the user's Windows settings. A set proxy variable ends the
 * search before Windows is asked; otherwise the settings are read afresh, and detection, the named
 * script and the fixed proxy are tried until one gives an answer. Both script steps run through
 * ask_script and from_script, while the fixed proxy is also held against the bypass list. Strings
 * from WinHTTP go straight into owning pointers and are turned into UTF-8 for the proxy rules.
 */
#include "platform/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace alembra {

namespace {

// How long finding and fetching an automatic configuration script may take, per step; the run waits for it
// before its first request.
constexpr int SCRIPT_TIMEOUT_MS = 5000;

// WinHTTP allocates the strings in its proxy structures with the global allocator and leaves the
// caller to free them, so delete or LocalFree would be the wrong release.
struct GlobalText {
    void operator()(wchar_t* text) const {
        if (text) GlobalFree(text);
    }
};
using OwnedText = std::unique_ptr<wchar_t, GlobalText>;

struct InternetHandle {
    void operator()(void* handle) const {
        if (handle) WinHttpCloseHandle(handle);
    }
};
using OwnedInternet = std::unique_ptr<void, InternetHandle>;

// What WinHttpGetIEProxyConfigForCurrentUser hands over, freed with it.
struct UserSettings {
    bool auto_detect = false;
    OwnedText script_url, proxy, bypass;
};

// Null and empty text both give "", so callers can pass a setting that is absent.
std::string utf8_from(const wchar_t* text) {
    if (!text || !*text) return {};
    // Length -1 counts the terminating zero too: "abc" gives 4 bytes, and pop_back below leaves 3.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();
    return out;
}

std::wstring wide_from(const std::string& text) {
    if (text.empty()) return {};
    const int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // The explicit length above means no terminator is counted; a failed conversion gives an empty
    // string.
    std::wstring out(static_cast<std::size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), chars);
    return out;
}

// WinHTTP's own words for its errors live in winhttp.dll, not in the system's message table.
std::string describe_winhttp_error(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast. On failure `text` stays null, which LocalFree accepts.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string description = length ? utf8_from(text) : std::string();
    LocalFree(text);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r' ||
                                    description.back() == ' ' || description.back() == '.'))
        description.pop_back();
    return description.empty() ? "WinHTTP " + std::to_string(code) : description; // its code, where it has no words
}

UserSettings read_user_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    UserSettings settings;
    // A failed read looks like empty settings: no detection and null strings, so the search ends
    // with kind none.
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return settings;
    settings.auto_detect = config.fAutoDetect != FALSE;
    settings.script_url.reset(config.lpszAutoConfigUrl);
    settings.proxy.reset(config.lpszProxy);
    settings.bypass.reset(config.lpszProxyBypass);
    return settings;
}

// What a configuration script (named, or found by detection) answers for url: the proxy, "" for a direct
// connection, or the error.
struct ScriptAnswer {
    // When ok is true, an empty proxy means a direct connection; error counts only when ok is
    // false.
    bool ok = false;
    std::string proxy;
    DWORD error = 0;
};

// A null script_url asks for detection, any other value names the script to run.
ScriptAnswer ask_script(const std::wstring& url, const wchar_t* script_url) {
    ScriptAnswer answer;
    const OwnedInternet session(
        WinHttpOpen(L"Alembra Agent", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        answer.error = GetLastError();
        return answer;
    }
    // Resolving, connecting, sending and receiving each get the limit, so a slow fetch can take
    // longer than 5 seconds in all.
    WinHttpSetTimeouts(session.get(), SCRIPT_TIMEOUT_MS, SCRIPT_TIMEOUT_MS, SCRIPT_TIMEOUT_MS, SCRIPT_TIMEOUT_MS);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (script_url) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script_url;
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged =
        proxy_rules::sign_in_for_script(script_url ? SystemProxy::script : SystemProxy::detected) ? TRUE : FALSE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info)) {
        // Read before returning, because closing the session on the way out may change the
        // thread's last error.
        answer.error = GetLastError();
        return answer;
    }
    // The bypass string is not consulted, but it is owned here so that it gets freed with the
    // proxy string.
    const OwnedText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    answer.ok = true;
    if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        answer.proxy = proxy_rules::https_proxy_of(utf8_from(proxy.get()));
    return answer;
}

// An empty proxy becomes direct, not none: the script has answered, so neither a later step nor
// the variables decide.
SystemProxy from_script(const ScriptAnswer& answer, SystemProxy::Source source, std::string script_url) {
    SystemProxy chosen;
    chosen.kind = answer.proxy.empty() ? SystemProxy::direct : SystemProxy::proxy;
    chosen.source = source;
    chosen.address = answer.proxy;
    chosen.script_url = std::move(script_url);
    return chosen;
}

} // namespace

SystemProxy system_proxy_for(const std::string& url) {
    if (proxy_rules::proxy_variable_set([](const char* name) { return std::getenv(name); })) return {};
    const UserSettings settings = read_user_settings();
    const std::wstring wide_url = wide_from(url);
    SystemProxy chosen;

    // Windows' own order: automatic detection, then the named script, then the fixed proxy.
    if (settings.auto_detect) {
        const ScriptAnswer detected = ask_script(wide_url, nullptr);
        if (detected.ok) return from_script(detected, SystemProxy::detected, {});
        // No script found on this network is the ordinary case; nothing to tell.
    }
    // The setting counts as absent when it is null and also when it is empty.
    if (settings.script_url && *settings.script_url) {
        // Stored before the script runs, so that after a failure the fixed proxy's result still
        // carries the script's address beside the error.
        chosen.script_url = utf8_from(settings.script_url.get());
        const ScriptAnswer scripted = ask_script(wide_url, settings.script_url.get());
        if (scripted.ok) return from_script(scripted, SystemProxy::script, chosen.script_url);
        chosen.error = describe_winhttp_error(scripted.error);
    }
    const std::string fixed = settings.proxy ? proxy_rules::https_proxy_of(utf8_from(settings.proxy.get())) : "";
    // Without a fixed proxy the kind stays none, even after a script failed; the error still
    // reaches the caller.
    if (fixed.empty()) {
        if (settings.proxy && *settings.proxy) chosen.kind = SystemProxy::direct; // a proxy for other protocols only
        return chosen;
    }
    const proxy_rules::HostPort target = proxy_rules::host_port_of(url);
    chosen.kind = proxy_rules::bypassed(target.host, target.port, utf8_from(settings.bypass.get()))
                      ? SystemProxy::direct
                      : SystemProxy::proxy;
    chosen.source = SystemProxy::fixed;
    // A bypassed host keeps an empty address, so an address is present only with kind proxy.
    if (chosen.kind == SystemProxy::proxy) chosen.address = fixed;
    return chosen;
}

} // namespace alembra
