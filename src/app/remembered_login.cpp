#include "app/remembered_login.h"

#include "app/agent_config.h"
#include "app/file_problem_text.h"
#include "platform/own_files.h"

namespace alembra {

RememberedLogin::RememberedLogin(std::filesystem::path config_file, QString keychain_service)
    : config_file_(std::move(config_file)), token_store_(std::move(keychain_service)) {}

RememberedLogin::FromFile RememberedLogin::read_file() {
    FromFile read;
    if (config_file_.empty()) return read;
    const FileOutcome own = check_own_file(config_file_);
    if (!own) read.not_own = file_problem_text(own);
    const AgentSettings settings = own ? load_config(config_file_) : AgentSettings{};
    if (settings.token && !settings.token->empty()) {
        read.token = settings.token;
        legacy_token_ = settings.token;
        make_file_private(config_file_); // a token in it: for the user's eyes alone, for as long as it is
    }
    if (settings.folder && !settings.folder->empty()) read.folder = settings.folder;
    return read;
}

void RememberedLogin::read_store(std::function<void(const QString&)> on_token) {
    token_store_.read(std::move(on_token));
}

// The file keeps a legacy token until the credential store has confirmed that it holds the token.
void RememberedLogin::save(const QString& token, const QString& folder) {
    if (config_file_.empty()) return;
    saved_folder_ = folder.toStdString();
    save_config(config_file_, saved_folder_, legacy_token_);
    token_store_.write(token, [this] {
        if (legacy_token_ && save_config(config_file_, saved_folder_)) legacy_token_.reset();
    });
}

} // namespace alembra
