#pragma once

#include "platform/wipe.h"

#include <curl/curl.h>

#include <cstring>

#include <utility>

namespace alembra {

// Owns a libcurl easy handle. A null handle (curl_easy_init failed) is allowed and checked by the user.
class CurlEasy {
public:
    CurlEasy() : handle_(curl_easy_init()) {}
    CurlEasy(CurlEasy&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    CurlEasy& operator=(CurlEasy&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    ~CurlEasy() {
        if (handle_) curl_easy_cleanup(handle_);
    }

    CURL* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    CURL* handle_;
};

// Owns a list of request headers; one of them carries the token, so each is overwritten before it is freed.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    CurlHeaderList(CurlHeaderList&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
    CurlHeaderList& operator=(CurlHeaderList&& other) noexcept {
        std::swap(list_, other.list_);
        return *this;
    }
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    ~CurlHeaderList() {
        for (curl_slist* entry = list_; entry; entry = entry->next)
            wipe(entry->data, std::strlen(entry->data));
        curl_slist_free_all(list_);
    }

    // False when libcurl could not allocate the entry; the list is unchanged then.
    bool append(const char* header) {
        curl_slist* grown = curl_slist_append(list_, header);
        if (!grown) return false;
        list_ = grown;
        return true;
    }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// libcurl's process-wide set-up; one in main() before any thread starts.
class CurlGlobal {
public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace alembra
