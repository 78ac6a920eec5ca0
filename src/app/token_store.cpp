#include "app/token_store.h"

#include <qt6keychain/keychain.h>

#include <QElapsedTimer>
#include <memory>

namespace alembra {

namespace {

// QtKeychain's Windows backend names a credential by its key alone and drops the service: a bare "api-token" would
// be any program's. There the entry's name carries the program's own ("Alembra Agent/api-token").
QString entry_name(const QString& service) {
#ifdef _WIN32
    return service + QLatin1Char('/') + QLatin1String(TokenStore::KEY);
#else
    Q_UNUSED(service);
    return QString::fromLatin1(TokenStore::KEY);
#endif
}

// Reads one entry; on_read runs on context's thread with the job's error and text, once.
void read_entry(QObject* context, const QString& service, const QString& key,
                std::function<void(QKeychain::Error, const QString&)> on_read) {
    // The job deletes itself once finished (never earlier); it has no parent that could delete it while it runs.
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [job, on_read = std::move(on_read)] { on_read(job->error(), job->textData()); });
    job->start();
}

} // namespace

TokenStore::TokenStore(QString service, QObject* parent) : QObject(parent), service_(std::move(service)) {}

void TokenStore::read(std::function<void(const QString&)> on_token) {
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    read_entry(this, service_, entry_name(service_),
               [this, started, on_token = std::move(on_token)](QKeychain::Error error, const QString& token) {
                   if (started->elapsed() > ANSWER_TIMEOUT_MS) return;
                   if (error == QKeychain::NoError) {
                       if (!token.isEmpty()) on_token(token);
                       return;
                   }
#ifdef _WIN32
                   if (error == QKeychain::EntryNotFound) adopt_bare_entry(started, on_token);
#endif
               });
}

#ifdef _WIN32
void TokenStore::adopt_bare_entry(const std::shared_ptr<QElapsedTimer>& started,
                                  const std::function<void(const QString&)>& on_token) {
    // Versions before this one stored the token under the bare key. It moves under the program's own name once;
    // the bare entry goes only when the new one holds the token.
    const QString bare = QString::fromLatin1(KEY);
    read_entry(this, service_, bare, [this, started, on_token, bare](QKeychain::Error error, const QString& token) {
        if (error != QKeychain::NoError || token.isEmpty() || started->elapsed() > ANSWER_TIMEOUT_MS) return;
        on_token(token);
        write(token, [this, bare] {
            auto* job = new QKeychain::DeletePasswordJob(service_);
            job->setInsecureFallback(false);
            job->setKey(bare);
            ++pending_writes_;
            connect(job, &QKeychain::Job::finished, this, [this] { --pending_writes_; });
            job->start();
        });
    });
}
#endif

void TokenStore::write(const QString& token, std::function<void()> on_stored) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(entry_name(service_));
    job->setTextData(token);
    ++pending_writes_;
    connect(job, &QKeychain::Job::finished, this, [this, job, on_stored = std::move(on_stored)] {
        if (job->error() == QKeychain::NoError && on_stored) on_stored();
        --pending_writes_; // only now: whatever on_stored writes is part of this write
    });
    job->start();
}

} // namespace alembra
