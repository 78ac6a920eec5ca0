// Windows' own proxy settings, as a player sets them (Settings -> Network -> Proxy), written into this Wine
// prefix's registry: the agent reads them through WinHTTP and its requests reach the local collect service through
// the project's test proxy, or directly where the settings say so.
#include "collect/collect_client.h"
#include "platform/system_proxy.h"
#include "support/connect_proxy.h"
#include "tools/local_service.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace alembra;

namespace {

// Holds the plain named values. The CONNECTIONS subkey below it holds the single binary value with
// the same settings packed together, so each case writes to both keys.
constexpr const wchar_t* INTERNET_SETTINGS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr const wchar_t* CONNECTIONS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The connection settings' flags, as Windows keeps them in DefaultConnectionSettings.
constexpr DWORD DIRECT = 0x1, FIXED_PROXY = 0x2, SCRIPT = 0x4, DETECT = 0x8;

// Each member has a default, so a case names only what it sets. The flags decide what is in force:
// a proxy text without FIXED_PROXY is still written, but with ProxyEnable 0.
struct Settings {
    DWORD flags = DIRECT;
    std::string proxy{};  // ProxyServer
    std::string bypass{}; // ProxyOverride
    std::string script{}; // AutoConfigURL
};

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // ASCII only here
}

// Lowest byte first, whatever the value: 0x46 becomes 46 00 00 00.
void put_dword(std::vector<BYTE>& blob, DWORD value) {
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<BYTE>(value >> (8 * i)));
}

// The length goes first and no terminator follows, so an empty text is four zero bytes and the
// fields after it keep their places in the order.
void put_text(std::vector<BYTE>& blob, const std::string& text) {
    put_dword(blob, static_cast<DWORD>(text.size()));
    blob.insert(blob.end(), text.begin(), text.end());
}

// Writes the settings both where WinINet and WinHTTP read them (the binary DefaultConnectionSettings) and as the
// plain values Windows keeps beside it, and takes them all away again at the end of the case.
class UserProxySettings {
public:
    explicit UserProxySettings(const Settings& settings) {
        HKEY key = nullptr;
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_CURRENT_USER, INTERNET_SETTINGS, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // Flags 0x3 (DIRECT and FIXED_PROXY) give 1, flags 0x5 (DIRECT and SCRIPT) give 0.
        const DWORD enable = (settings.flags & FIXED_PROXY) ? 1 : 0;
        RegSetValueExW(key, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        set_text(key, L"ProxyServer", settings.proxy);
        set_text(key, L"ProxyOverride", settings.bypass);
        // Without the SCRIPT flag an empty text is passed, which set_text leaves unwritten, so no
        // script address stands beside flags that do not use one.
        set_text(key, L"AutoConfigURL", (settings.flags & SCRIPT) ? settings.script : std::string());
        RegCloseKey(key);

        std::vector<BYTE> blob;
        put_dword(blob, 0x46); // the layout of Internet Explorer 7 and later
        // Raised for every object, so two settings written one after the other in the same run
        // never carry the same number.
        put_dword(blob, ++counter_);
        put_dword(blob, settings.flags);
        // The three texts have no names in the blob: their order alone tells them apart, so it
        // must stay proxy, bypass, script.
        put_text(blob, settings.proxy);
        put_text(blob, settings.bypass);
        put_text(blob, settings.script);
        blob.resize(blob.size() + 32, 0);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, CONNECTIONS, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                                 static_cast<DWORD>(blob.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // Removes the values but leaves the keys. Results are not checked, since a value that set_text
    // skipped is not there to delete.
    ~UserProxySettings() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, CONNECTIONS, L"DefaultConnectionSettings");
        for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride", L"AutoConfigURL"})
            RegDeleteKeyValueW(HKEY_CURRENT_USER, INTERNET_SETTINGS, name);
    }
    // A copy's destructor would delete the values while the first object's case still relies on
    // them.
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

private:
    static void set_text(HKEY key, const wchar_t* name, const std::string& value) {
        // An empty setting is an absent value, not an empty string in the registry.
        if (value.empty()) return;
        const std::wstring text = wide(value);
        // The size is in bytes and counts the terminating zero: a text of 3 characters takes (3 +
        // 1) * 2 = 8 bytes.
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static inline DWORD counter_ = 0;
};

class WindowsProxy : public testing::Test {
protected:
    // On Windows an empty value removes the variable. This runs before every case, so neither the
    // machine's environment nor a variable set by an earlier case can decide the proxy.
    void SetUp() override {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
            _putenv_s(name, "");
    }

    // One run's requests with what the settings chose: the check, and one gathering.
    void expect_delivered(const SystemProxy& chosen) {
        CollectClient client({service.url(), test_ca_pem()}, LocalService::TOKEN);
        // Given before the first request, so that the check and the submission both go by the same
        // choice.
        client.use_system_proxy(chosen);
        const CheckOutcome check = client.check_connection();
        EXPECT_EQ(check.kind, CheckOutcome::accepted) << check.failure.text;
        const SubmitOutcome submitted = client.submit({"2026-12-15T10:04:00", "Erba Lucente", 3});
        EXPECT_EQ(submitted.kind, SubmitOutcome::stored) << submitted.failure.text;
    }
    std::string collect_url() const { return service.url() + "/api/agent/collect"; }
    std::string service_target() const { return service.url().substr(std::string("https://").size()); }

    LocalService service;
};

TEST_F(WindowsProxy, AFixedProxyCarriesTheRequests) {
    ConnectProxy proxy;
    // One proxy for all schemes, then a list by scheme. In the second, only the https entry names
    // the test proxy, so taking the http or ftp one would show in the address.
    const std::string lists[] = {proxy.address(), "http=127.0.0.1:9;https=" + proxy.address() + ";ftp=127.0.0.1:9"};
    for (const std::string& list : lists) {
        SCOPED_TRACE(list);
        const UserProxySettings settings({.flags = DIRECT | FIXED_PROXY, .proxy = list, .bypass = "*.example;<local>"});
        const SystemProxy chosen = system_proxy_for(collect_url());
        EXPECT_EQ(chosen, (SystemProxy{.kind = SystemProxy::proxy, .address = "http://" + proxy.address()}));
        expect_delivered(chosen);
    }
    const std::vector<std::string> tunnels = proxy.tunnels();
    // Checked first, because the loop below would pass without a single tunnel.
    EXPECT_FALSE(tunnels.empty());
    for (const std::string& tunnel : tunnels)
        EXPECT_EQ(tunnel, service_target());
}

TEST_F(WindowsProxy, ABypassedServiceIsReachedDirectly) {
    ConnectProxy proxy;
    // 127.0.0.* matches the service's host, so the proxy is configured and running yet must see no
    // tunnel.
    const UserProxySettings settings(
        {.flags = DIRECT | FIXED_PROXY, .proxy = proxy.address(), .bypass = "intranet;127.0.0.*;<local>"});
    const SystemProxy chosen = system_proxy_for(collect_url());
    EXPECT_EQ(chosen, SystemProxy{.kind = SystemProxy::direct});
    expect_delivered(chosen);
    EXPECT_TRUE(proxy.tunnels().empty());
}

TEST_F(WindowsProxy, NoProxyNamedLeavesTheChoiceToLibcurl) {
    const UserProxySettings settings({.flags = DIRECT});
    EXPECT_EQ(system_proxy_for(collect_url()), SystemProxy{});
}

TEST_F(WindowsProxy, AProxyVariableWinsOverTheSettings) {
    ConnectProxy proxy;
    const UserProxySettings settings({.flags = DIRECT | FIXED_PROXY, .proxy = proxy.address()});
    // Names the same proxy as the settings, so only the returned value tells which won: an empty
    // choice, not the fixed proxy. The next case's SetUp clears it.
    _putenv_s("HTTPS_PROXY", ("http://" + proxy.address()).c_str());
    EXPECT_EQ(system_proxy_for(collect_url()), SystemProxy{});
}

TEST_F(WindowsProxy, AScriptThatCannotBeFetchedFallsBackOnTheFixedProxy) {
    ConnectProxy proxy;
    std::string gone_script;
    {
        // Lives only long enough to give a well-formed script address, and is gone before the
        // settings are read. The fixed proxy already holds its own port by then, so the two
        // addresses differ.
        ConnectProxy gone;
        gone_script = gone.pac_url();
    }
    const UserProxySettings settings(
        {.flags = DIRECT | FIXED_PROXY | SCRIPT, .proxy = proxy.address(), .script = gone_script});
    const SystemProxy chosen = system_proxy_for(collect_url());
    EXPECT_EQ(chosen.kind, SystemProxy::proxy);
    // The choice comes from the fixed proxy, yet the script's address and the error are kept
    // beside it, so the failed fetch can still be told.
    EXPECT_EQ(chosen.source, SystemProxy::fixed);
    EXPECT_EQ(chosen.address, "http://" + proxy.address());
    EXPECT_EQ(chosen.script_url, gone_script);
    EXPECT_FALSE(chosen.error.empty());
    expect_delivered(chosen);
    EXPECT_FALSE(proxy.tunnels().empty());
}

// The automatic configuration script, served from 127.0.0.1 by the test proxy itself.
TEST_F(WindowsProxy, AScriptPicksTheProxy) {
    struct Case {
        const char* name;
        const char* answer; // for the service's host; "PROXY" stands for the test proxy's address
        SystemProxy::Kind kind;
    };
    const Case cases[] = {
        {"proxy", "PROXY PROXY; DIRECT", SystemProxy::proxy},
        {"direct", "DIRECT", SystemProxy::direct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the tunnels counted at the end belong to this case alone.
        std::unique_ptr<ConnectProxy> proxy = std::make_unique<ConnectProxy>();
        std::string answer = c.answer;
        if (const auto at = answer.find("PROXY PROXY"); at != std::string::npos)
            answer.replace(at, 11, "PROXY " + proxy->address());
        ConnectProxy script_server("function FindProxyForURL(url, host) {\n"
                                   "    if (host == \"127.0.0.1\" && shExpMatch(url, \"https:*\"))\n"
                                   "        return \"" +
                                   answer +
                                   "\";\n"
                                   "    return \"PROXY 127.0.0.1:9\";\n"
                                   "}\n");
        // No fixed proxy is set, so there is nothing to fall back on that could hide a script that
        // failed.
        const UserProxySettings settings({.flags = DIRECT | SCRIPT, .script = script_server.pac_url()});
        const SystemProxy chosen = system_proxy_for(collect_url());
        EXPECT_EQ(script_server.scripts_served(), 1);
        EXPECT_EQ(chosen.error, "");
        EXPECT_EQ(chosen.kind, c.kind);
        EXPECT_EQ(chosen.source, SystemProxy::script);
        EXPECT_EQ(chosen.script_url, script_server.pac_url());
        if (c.kind == SystemProxy::proxy) {
            EXPECT_EQ(chosen.address, "http://" + proxy->address());
        }
        expect_delivered(chosen);
        // One tunnel for two requests: the check and the submission follow closely enough to share
        // a connection.
        EXPECT_EQ(proxy->tunnels().size(), c.kind == SystemProxy::proxy ? 1u : 0u);
    }
}

} // namespace
