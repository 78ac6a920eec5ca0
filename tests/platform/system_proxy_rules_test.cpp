// How a Windows proxy setting is read for the collect service's HTTPS address.
#include "platform/system_proxy.h"

#include <gtest/gtest.h>

#include <map>

using namespace alembra;
using namespace alembra::proxy_rules;

TEST(ProxyRules, TheHttpsProxyOfAWindowsProxyList) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"proxy.example.org:8080", "http://proxy.example.org:8080"},
        {"http://proxy.example.org:8080", "http://proxy.example.org:8080"},
        {"http=web:80;https=secure:8443;ftp=files:21", "http://secure:8443"},
        {"HTTPS=secure:8443", "http://secure:8443"},
        {"https=http://secure:8443", "http://secure:8443"},
        {"http=web:80;ftp=files:21", ""}, // none for HTTPS: direct
        {"http=web:80;socks=sox:1080", "socks4://sox:1080"},
        {"socks=sox:1080;https=secure:3128", "http://secure:3128"},
        {"https=;socks=sox:1080", "socks4://sox:1080"},
        {"first:3128;second:3128", "http://first:3128"}, // a script's list: the first
        {"first:3128 second:3128", "http://first:3128"},
        {"", ""},
        {" ; ", ""},
    };
    for (const auto& [list, expected] : cases)
        EXPECT_EQ(https_proxy_of(list), expected) << list;
}

TEST(ProxyRules, TheBypassList) {
    struct Case {
        std::string_view host;
        unsigned port;
        std::string_view list;
        bool bypassed;
    };
    const Case cases[] = {
        {"api.alembra.example", 443, "api.alembra.example", true},
        {"API.Alembra.Example", 443, "api.alembra.example", true},
        {"api.alembra.example", 443, "*.alembra.example", true},
        {"alembra.example", 443, "*.alembra.example", false},
        {"api.alembra.example", 443, "*alembra*", true},
        {"api.alembra.example", 443, "intranet;*.corp;api.alembra.example", true},
        {"api.alembra.example", 443, "intranet, *.corp ,api.alembra.example", true},
        {"api.alembra.example", 443, "alembra.example", false}, // no suffix match without "*"
        {"api.alembra.example", 443, "api.alembra", false},
        {"10.1.2.3", 443, "10.*", true},
        {"110.1.2.3", 443, "10.*", false},
        {"127.0.0.1", 8443, "127.0.0.1:8443", true},
        {"127.0.0.1", 443, "127.0.0.1:8443", false},
        {"api.alembra.example", 443, "https://api.alembra.example", true},
        {"intranet", 443, "<local>", true},
        {"api.alembra.example", 443, "<local>", false},
        {"api.alembra.example", 443, "<LOCAL>;*.example", true},
        {"api.alembra.example", 443, "", false},
        {"api.alembra.example", 443, "*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bypassed(c.host, c.port, c.list), c.bypassed) << c.host << ":" << c.port << " in " << c.list;
}

TEST(ProxyRules, TheHostAndPortOfTheServiceAddress) {
    struct Case {
        std::string_view url;
        std::string host;
        unsigned port;
    };
    const Case cases[] = {
        {"https://api.alembra.example/api/agent/collect", "api.alembra.example", 443},
        {"https://127.0.0.1:8443/api/agent/collect", "127.0.0.1", 8443},
        {"https://[::1]:8443/x", "::1", 8443},
        {"http://host", "host", 80},
        {"https://user:secret@host:9/x", "host", 9},
        {"https://host:99999/", "", 0},
        {"https://host:8a/", "", 0},
        {"no address", "", 0},
    };
    for (const Case& c : cases) {
        const HostPort read = host_port_of(c.url);
        EXPECT_EQ(read.host, c.host) << c.url;
        EXPECT_EQ(read.port, c.port) << c.url;
    }
}

// libcurl's own variables for an HTTPS request: where one is set, the agent leaves the proxy to libcurl.
TEST(ProxyRules, TheProxyVariablesThatLeaveTheChoiceToLibcurl) {
    const std::pair<std::map<std::string, std::string>, bool> cases[] = {
        {{}, false},
        {{{"https_proxy", "http://p:1"}}, true},
        {{{"HTTPS_PROXY", "http://p:1"}}, true},
        {{{"ALL_PROXY", "http://p:1"}}, true},
        {{{"all_proxy", "http://p:1"}}, true},
        {{{"HTTPS_PROXY", ""}}, false},
        {{{"http_proxy", "http://p:1"}, {"NO_PROXY", "*"}}, false}, // libcurl takes neither for HTTPS alone
    };
    for (const auto& [variables, set] : cases) {
        const auto read = [&variables = variables](const char* name) -> const char* {
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(proxy_variable_set(read), set);
    }
}

// The user's Windows sign-in goes only to the server of a script the settings name, never to one that automatic
// detection found on whatever network the machine is on.
TEST(ProxyRules, OnlyANamedScriptIsFetchedWithTheUsersSignIn) {
    EXPECT_TRUE(proxy_rules::sign_in_for_script(SystemProxy::script));
    EXPECT_FALSE(proxy_rules::sign_in_for_script(SystemProxy::detected));
    EXPECT_FALSE(proxy_rules::sign_in_for_script(SystemProxy::fixed));
}
