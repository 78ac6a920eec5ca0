#include "app/token_store.h"

#include <qt6keychain/keychain.h>

#include <QElapsedTimer>
#include <memory>

namespace alembra {

TokenStore::TokenStore(QString service, QObject* parent) : QObject(parent), service_(std::move(service)) {}

void TokenStore::read(std::function<void(const QString&)> on_token) {
    // The job deletes itself once finished (never earlier); it has no parent that could delete it while it runs.
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(KEY));
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    connect(job, &QKeychain::Job::finished, this, [job, started, on_token = std::move(on_token)] {
        if (job->error() != QKeychain::NoError || started->elapsed() > ANSWER_TIMEOUT_MS) return;
        const QString token = job->textData();
        if (!token.isEmpty()) on_token(token);
    });
    job->start();
}

void TokenStore::write(const QString& token, std::function<void()> on_stored) {
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromLatin1(KEY));
    job->setTextData(token);
    ++pending_writes_;
    connect(job, &QKeychain::Job::finished, this, [this, job, on_stored = std::move(on_stored)] {
        if (job->error() == QKeychain::NoError && on_stored) on_stored();
        --pending_writes_; // only now: whatever on_stored writes is part of this write
    });
    job->start();
}

} // namespace alembra
