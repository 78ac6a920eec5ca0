#include "app/busy_bar.h"
#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "app/window_texts.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using window_texts::START_FACE;
using window_texts::STATUS_IDLE;

const QString HEADER = QStringLiteral("⚗️  Alembra Agent");
const QString TOKEN_LABEL = QStringLiteral("API Token:");
const QString FOLDER_LABEL = QStringLiteral("Cartella Log:");
const QString REVEAL = QStringLiteral("👁");
const QString BROWSE = QStringLiteral("📁");
const QString STATUS_DOT = QStringLiteral("●");
const QString CHOOSER_TITLE = QStringLiteral("Seleziona cartella JournalLogs");
constexpr int WINDOW_WIDTH = 560;
constexpr int WINDOW_HEIGHT = 480;
constexpr int SIDE_MARGIN = 12;

// A band across the window: its own background, 12 px from either side.
template <class Layout> Layout* add_band(QVBoxLayout& window, int top, int bottom, int stretch = 0) {
    auto* band = new QWidget;
    band->setAutoFillBackground(true);
    auto* layout = new Layout(band);
    layout->setContentsMargins(SIDE_MARGIN, top, SIDE_MARGIN, bottom);
    window.addWidget(band, stretch);
    return layout;
}

QLabel* muted_label(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::MUTED));
    return label;
}

// Width of n average characters of the widget's font, plus its frame.
int characters_wide(const QWidget& widget, int n, int frame = 14) {
    return QFontMetrics(widget.font()).averageCharWidth() * n + frame;
}

} // namespace

void AgentApp::_build_ui() {
    root.setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT); // and so not resizable
    root.setAutoFillBackground(true);
    auto* window = new QVBoxLayout(&root);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);

    auto* header = add_band<QHBoxLayout>(*window, 12, 4);
    auto* title = new QLabel(HEADER);
    title->setFont(theme::ui_font(13, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme::GOLD));
    header->addWidget(title);
    header->addStretch();

    // Cells are padded 8 left and right, 4 above and below.
    auto* form = add_band<QGridLayout>(*window, 4 + 4, 4 + 4);
    form->setContentsMargins(SIDE_MARGIN + 8, 8, SIDE_MARGIN + 8, 8);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);
    form->setColumnStretch(1, 1);
    token_var = new QLineEdit;
    token_var->setEchoMode(QLineEdit::Password);
    _token_hidden = true;
    token_var->setMinimumWidth(characters_wide(*token_var, 24));
    token_reveal = new QPushButton(REVEAL);
    token_reveal->setFixedWidth(characters_wide(*token_reveal, 3, 18));
    folder_var = new QLineEdit;
    folder_browse = new QPushButton(BROWSE);
    folder_browse->setFixedWidth(characters_wide(*folder_browse, 3, 18));
    form->addWidget(muted_label(TOKEN_LABEL), 0, 0, Qt::AlignLeft);
    form->addWidget(token_var, 0, 1, 1, 2);
    form->addWidget(token_reveal, 0, 3);
    form->addWidget(muted_label(FOLDER_LABEL), 1, 0, Qt::AlignLeft);
    form->addWidget(folder_var, 1, 1, 1, 2);
    form->addWidget(folder_browse, 1, 3);
    connect(token_reveal, &QPushButton::clicked, this, &AgentApp::_toggle_token_vis);
    connect(folder_browse, &QPushButton::clicked, this, &AgentApp::_browse);
    connect(token_var, &QLineEdit::textEdited, this, [this] { token_typed_ = true; });

    auto* control = add_band<QHBoxLayout>(*window, 6, 6);
    status_dot = new QLabel(STATUS_DOT);
    status_dot->setFont(theme::ui_font(14));
    status_lbl = muted_label(STATUS_IDLE);
    btn = new QPushButton(START_FACE);
    btn->setFixedWidth(characters_wide(*btn, 18));
    theme::set_button_look(*btn, theme::ButtonLook::start);
    control->addWidget(status_dot);
    control->addSpacing(4);
    control->addWidget(status_lbl);
    control->addStretch();
    control->addWidget(btn);
    control->addSpacing(4);
    connect(btn, &QPushButton::clicked, this, &AgentApp::_toggle);
    _set_status(STATUS_IDLE, QString::fromLatin1(theme::IDLE_DOT));

    auto* progress_band = add_band<QHBoxLayout>(*window, 0, 4);
    progress = new BusyBar;
    progress->setMinimumWidth(400);
    set_progress_running(false);
    progress_band->addWidget(progress);

    auto* log_band = add_band<QHBoxLayout>(*window, 0, 12, 1);
    log_area = new QPlainTextEdit;
    log_area->setReadOnly(true);
    log_area->setFont(theme::log_font(9));
    log_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_area->setUndoRedoEnabled(false);
    log_band->addWidget(log_area);

    auto* footer = add_band<QHBoxLayout>(*window, 0, 8);
    auto* server = muted_label(QStringLiteral("Server: %1").arg(QString::fromStdString(options_.endpoint.base_url)));
    server->setFont(theme::ui_font(8));
    footer->addWidget(server);
    footer->addStretch();
}

void AgentApp::_toggle_token_vis() {
    _token_hidden = !_token_hidden;
    token_var->setEchoMode(_token_hidden ? QLineEdit::Password : QLineEdit::Normal);
}

void AgentApp::_browse() {
    const QString chosen = QFileDialog::getExistingDirectory(&root, CHOOSER_TITLE, folder_var->text());
    if (!chosen.isEmpty()) folder_var->setText(QDir::toNativeSeparators(chosen));
}
