#pragma once

#include "app/token_store.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace alembra {

// The token and the folder of the last accepted start: the folder in the settings file, the token in the
// credential store. A token an older version left in the settings file stays there until the store holds it, so
// that a missing store never loses it. UI thread only.
class RememberedLogin {
public:
    // config_file empty: nothing is read or written.
    RememberedLogin(std::filesystem::path config_file, QString keychain_service);

    // What the settings file holds, read now; not_own: why the file was not used (another user made it, or may
    // change it: it could point the agent at their folder or send under their token).
    struct FromFile {
        std::optional<std::string> token; // left by an older version
        std::optional<std::string> folder;
        std::string not_own;
    };
    FromFile read_file();
    // The credential store's token, handed to on_token when the store answers with one (never otherwise).
    void read_store(std::function<void(const QString&)> on_token);

    // A start was accepted with these. Failures are not told: not remembered, that's all.
    void save(const QString& token, const QString& folder);
    bool writing() const { return token_store_.writing(); }

private:
    std::filesystem::path config_file_;
    TokenStore token_store_;
    std::optional<std::string> legacy_token_;
    std::string saved_folder_; // as written at the last accepted start
};

} // namespace alembra
