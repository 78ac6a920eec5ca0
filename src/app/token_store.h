#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QElapsedTimer;

namespace alembra {

// The token in the operating system's credential store (Secret Service on Linux, Credential Manager on Windows,
// Keychain on macOS), as service "Alembra Agent", key "api-token"; in Windows' Credential Manager, whose entries
// have only a name, as the generic credential "Alembra Agent/api-token". Every job is asynchronous on the UI thread;
// nothing is ever stored in plain text, and a store that fails or does not answer simply remembers nothing.
class TokenStore : public QObject {
    Q_OBJECT
public:
    static constexpr int ANSWER_TIMEOUT_MS = 3000; // a store silent for longer counts as none
    static constexpr const char* KEY = "api-token";

    explicit TokenStore(QString service, QObject* parent = nullptr);

    // on_token runs on this thread with the stored token when the store holds a non-empty one in time,
    // and never otherwise.
    void read(std::function<void(const QString&)> on_token);
    // on_stored runs on this thread once the store has confirmed that it holds the token, and never otherwise.
    void write(const QString& token, std::function<void()> on_stored = {});

    bool writing() const { return pending_writes_ > 0; }

private:
#ifdef _WIN32
    void adopt_bare_entry(const std::shared_ptr<QElapsedTimer>& started,
                          const std::function<void(const QString&)>& on_token);
#endif

    QString service_;
    int pending_writes_ = 0;
};

} // namespace alembra
