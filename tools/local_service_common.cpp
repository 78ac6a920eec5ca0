// What the local collect service's handle does alike on every system: asking it for its figures and reading the
// events it recorded. Starting and ending it differ: local_service.cpp (a child process), local_service_windows.cpp
// (through the broker, under Wine).
#include "local_service.h"

#include <curl/curl.h>

#include <fstream>
#include <stdexcept>

namespace alembra {

std::string test_ca_pem() {
    return TEST_CA_PEM;
}
std::string other_ca_pem() {
    return TEST_OTHER_CA_PEM;
}

std::string LocalService::localhost_url() const {
    return "https://localhost:" + url_.substr(url_.rfind(':') + 1);
}

namespace {
std::size_t append_to(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}
} // namespace

nlohmann::json LocalService::stats() const {
    std::string body;
    CURL* h = curl_easy_init();
    const std::string url = url_ + "/stats";
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CAINFO, TEST_CA_PEM);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (code != CURLE_OK) throw std::runtime_error("stats request failed");
    return nlohmann::json::parse(body);
}

std::vector<nlohmann::json> LocalService::received() const {
    std::vector<nlohmann::json> events;
    std::ifstream in(events_file_);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) events.push_back(nlohmann::json::parse(line));
    return events;
}

} // namespace alembra
