// The memory benchmark's third yardstick (bench/agent-memory), stack_window CA_FILE URL: the minimal window with its
// line of text, linked with the agent's two system libraries and doing the least they are there for, however small
// a program: QtKeychain writes and reads one entry of the credential store, and libcurl posts one request over
// HTTPS to URL, trusting CA_FILE alone as the agent's build does, on a thread of its own (no request may run on the
// window's thread). What it takes beyond the minimal window no program built on these libraries saves.
#include "yardstick_window.h"

#include <curl/curl.h>
#include <qt6keychain/keychain.h>

#include <QApplication>

#include <cstdio>
#include <string>
#include <thread>

namespace {

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

void post_once(const std::string& ca_file, const std::string& url) {
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    const CURLcode result = curl_easy_perform(handle);
    std::fprintf(stderr, "stack_window: request: %s\n", curl_easy_strerror(result));
    curl_easy_cleanup(handle);
}

void write_and_read_entry() {
    const QString service = QStringLiteral("Qt minimal window");
    auto* write_job = new QKeychain::WritePasswordJob(service); // each job deletes itself once finished
    write_job->setInsecureFallback(false);
    write_job->setKey(QStringLiteral("probe"));
    write_job->setTextData(QStringLiteral("probe"));
    QObject::connect(write_job, &QKeychain::Job::finished, [service] {
        auto* read_job = new QKeychain::ReadPasswordJob(service);
        read_job->setInsecureFallback(false);
        read_job->setKey(QStringLiteral("probe"));
        read_job->start();
    });
    write_job->start();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: stack_window CA_FILE URL\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int status = 0;
    {
        QApplication application(argc, argv);
        QWidget window;
        show_yardstick(window, true);
        write_and_read_entry();
        std::jthread request(post_once, std::string(argv[1]), std::string(argv[2]));
        status = QApplication::exec();
    }
    curl_global_cleanup();
    return status;
}
