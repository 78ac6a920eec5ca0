/*
 * Builds the agent's window from top to bottom and connects its controls. Each row is a band added
 * to one vertical layout on root: title, form, status row with the button, busy bar, log and
 * server line. Widgets that the rest of AgentApp works with are kept in its members, while Qt's
 * parent chain from root owns them. Signals lead to _toggle_token_vis, _browse and _toggle, and
 * Enter in a field takes the same path as a click on the button.
 */
#include "app/activity_log.h"
#include "app/busy_bar.h"
#include "app/fallback_pictures.h"
#include "app/local_agent_gui.h"
#include "app/theme.h"
#include "app/window_texts.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace alembra {

namespace {

// _build_ui tests the first code point for a font and cuts the name at the first space, so the
// text must stay a symbol, a space and then the name.
const QString HEADER = QStringLiteral("⚗️  Alembra Agent");
const QString TOKEN_LABEL = QStringLiteral("API Token:");
const QString FOLDER_LABEL = QStringLiteral("Cartella Log:");
const QString REVEAL = QStringLiteral("👁");
const QString BROWSE = QStringLiteral("📁");
const QString STATUS_DOT = QStringLiteral("●");
const QString CHOOSER_TITLE = QStringLiteral("Seleziona cartella JournalLogs");

// Names and tooltips for screen readers and for the pointer.
const QString TOKEN_NAME = QStringLiteral("API Token");
const QString TOKEN_TIP = QStringLiteral("Il tuo API Token personale");
const QString REVEAL_NAME = QStringLiteral("Mostra o nascondi il token");
const QString FOLDER_NAME = QStringLiteral("Cartella dei log");
const QString FOLDER_TIP = QStringLiteral("La cartella JournalLogs del gioco");
const QString BROWSE_NAME = QStringLiteral("Scegli la cartella dei log");
const QString BUTTON_TIP = QStringLiteral("Avvia o ferma l'agent (Invio in un campo lo avvia)");
const QString STATUS_TIP = QStringLiteral("Stato dell'agent");
const QString STATUS_DOT_NAME = QStringLiteral("Indicatore di stato");
const QString QUEUE_NAME = QStringLiteral("Raccolte in coda");
const QString QUEUE_TIP = QStringLiteral("Raccolte in attesa di essere inviate");
const QString LOG_NAME = QStringLiteral("Registro attività");
const QString SERVER_TIP = QStringLiteral("Il servizio a cui l'agent invia le raccolte");

constexpr int WINDOW_WIDTH = 560;
constexpr int WINDOW_HEIGHT = 480;
constexpr int SIDE_MARGIN = 12;

// A band across the window: its own background, 12 px from either side.
template <class Layout> Layout* add_band(QVBoxLayout& window, int top, int bottom, int stretch = 0) {
    // The band starts without a parent; addWidget below hands it to the widget that the window's
    // layout is installed on. The inner layout belongs to the band, so the returned pointer needs
    // no delete.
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

void describe(QWidget& widget, const QString& name, const QString& tip) {
    widget.setAccessibleName(name);
    widget.setToolTip(tip);
}

// Width of n average characters of the widget's font, plus its frame.
int characters_wide(const QWidget& widget, int n, int frame = 14) {
    // With an average width of 7 px, 24 characters and the default frame give 7 * 24 + 14 = 182
    // px.
    return QFontMetrics(widget.font()).averageCharWidth() * n + frame;
}

// A small button beside a field, showing a picture from the colour emoji font, or a drawing of it where no font
// has the emoji; as tall as the field either way.
QPushButton* field_button(const QString& picture, QIcon (*drawing)(const QColor&), const QLineEdit& field,
                          const QString& name) {
    auto* button = new QPushButton(picture);
    button->setFont(theme::emoji_font(11));
    // toUcs4 is needed because these pictures lie beyond U+FFFF and take two QChars each; the
    // first QChar alone would be half a surrogate pair. An empty picture would give 0.
    if (!theme::font_draws(button->font(), picture.toUcs4().value(0))) {
        button->setText(QString());
        button->setIcon(drawing(QColor(QString::fromLatin1(theme::GOLD))));
        // The drawing is as high as a line of the field's text, so it scales with the font as an
        // emoji would.
        const int side = QFontMetrics(field.font()).height();
        button->setIconSize(QSize(side, side));
    }
    button->setFixedSize(characters_wide(field, 3, 18), field.sizeHint().height());
    describe(*button, name, name);
    return button;
}

// The button as tall in either face, whichever fonts draw their symbols.
void fix_height_over_faces(QPushButton& button, const QStringList& faces) {
    // sizeHint depends on the text the button holds, so each face is put on in turn and the
    // caller's text restored afterwards. Hints of 26 and 29 px fix the height at 29, and switching
    // faces later cannot shift the layout. An empty list would fix it at 0.
    const QString shown = button.text();
    int height = 0;
    for (const QString& face : faces) {
        button.setText(face);
        height = std::max(height, button.sizeHint().height());
    }
    button.setText(shown);
    button.setFixedHeight(height);
}

} // namespace

void AgentApp::_build_ui() {
    root.setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT); // and so not resizable
    root.setAutoFillBackground(true);
    auto* window = new QVBoxLayout(&root);
    window->setContentsMargins(0, 0, 0, 0);
    window->setSpacing(0);

    auto* header = add_band<QHBoxLayout>(*window, 12, 4);
    // Without a font for the flask, its last-resort fallback could draw it many lines tall: then only the name.
    const bool flask_drawn = theme::font_draws(theme::emoji_font(9), HEADER.toUcs4().value(0));
    // Everything from the first space on, trimmed: "Alembra Agent". The cut also drops the
    // variation selector that follows the flask's code point.
    const QString name_only = HEADER.mid(HEADER.indexOf(QLatin1Char(' '))).trimmed();
    auto* title = new QLabel(flask_drawn ? theme::with_colour_symbol(HEADER) : name_only);
    // The format is set to match the text chosen above instead of being left to Qt's guess.
    title->setTextFormat(flask_drawn ? Qt::RichText : Qt::PlainText);
    title->setAccessibleName(HEADER);
    title->setFont(theme::ui_font(13, true));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(theme::GOLD));
    header->addWidget(title);
    header->addStretch();

    // Cells are padded 8 left and right, 4 above and below.
    auto* form = add_band<QGridLayout>(*window, 4 + 4, 4 + 4);
    // Replaces the margins add_band has just set: 12 + 8 = 20 px at the sides, 8 above and below.
    form->setContentsMargins(SIDE_MARGIN + 8, 8, SIDE_MARGIN + 8, 8);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(8);
    // Column 1 takes the spare width, so the fields grow while the labels and the small buttons
    // keep their size.
    form->setColumnStretch(1, 1);
    token_var = new QLineEdit;
    token_var->setEchoMode(QLineEdit::Password);
    // Must agree with the echo mode set above: _toggle_token_vis flips this flag and derives the
    // mode from it, so a mismatch would make the first click do nothing visible.
    _token_hidden = true;
    token_var->setMinimumWidth(characters_wide(*token_var, 24));
    describe(*token_var, TOKEN_NAME, TOKEN_TIP);
    // Made after token_var, whose font and size hint give the button its size; the folder button
    // follows its field for the same reason.
    token_reveal_ = field_button(REVEAL, eye_picture, *token_var, REVEAL_NAME);
    folder_var = new QLineEdit;
    describe(*folder_var, FOLDER_NAME, FOLDER_TIP);
    folder_browse_ = field_button(BROWSE, folder_picture, *folder_var, BROWSE_NAME);
    QLabel* token_label = muted_label(TOKEN_LABEL);
    token_label->setBuddy(token_var);
    QLabel* folder_label = muted_label(FOLDER_LABEL);
    folder_label->setBuddy(folder_var);
    form->addWidget(token_label, 0, 0, Qt::AlignLeft);
    form->addWidget(token_var, 0, 1, 1, 2);
    form->addWidget(token_reveal_, 0, 3);
    form->addWidget(folder_label, 1, 0, Qt::AlignLeft);
    form->addWidget(folder_var, 1, 1, 1, 2);
    form->addWidget(folder_browse_, 1, 3);
    connect(token_reveal_, &QPushButton::clicked, this, &AgentApp::_toggle_token_vis);
    connect(folder_browse_, &QPushButton::clicked, this, &AgentApp::_browse);
    // textEdited is emitted for the user's edits but not for setText, so a token filled in by the
    // program does not count as typed.
    connect(token_var, &QLineEdit::textEdited, this, [this] { token_typed_ = true; });

    auto* control = add_band<QHBoxLayout>(*window, 6, 6);
    status_dot = new QLabel(STATUS_DOT);
    status_dot->setFont(theme::ui_font(14));
    describe(*status_dot, STATUS_DOT_NAME, STATUS_TIP);
    status_lbl = muted_label(window_texts::STATUS_IDLE);
    status_lbl->setToolTip(STATUS_TIP);
    queue_lbl_ = muted_label(QString());
    describe(*queue_lbl_, QUEUE_NAME, QUEUE_TIP);
    queue_lbl_->hide();
    btn = new QPushButton(window_texts::START_FACE);
    // The symbol font has to be in place before the width and height below are measured from the
    // button's font.
    btn->setFont(theme::with_symbol_font(btn->font()));
    btn->setToolTip(BUTTON_TIP);
    btn->setFixedWidth(characters_wide(*btn, 18));
    set_button_face(false);
    // Comes after the face is set, as the measuring puts back whatever text it finds.
    fix_height_over_faces(*btn, {window_texts::START_FACE, window_texts::STOP_FACE});
    control->addWidget(status_dot);
    control->addSpacing(4);
    control->addWidget(status_lbl);
    control->addSpacing(12);
    control->addWidget(queue_lbl_);
    control->addStretch();
    control->addWidget(btn);
    control->addSpacing(4);
    connect(btn, &QPushButton::clicked, this, &AgentApp::_toggle);
    _set_status(window_texts::STATUS_IDLE, QString::fromLatin1(theme::IDLE_DOT));

    auto* progress_band = add_band<QHBoxLayout>(*window, 0, 4);
    progress = new BusyBar;
    progress->setMinimumWidth(400);
    set_progress_running(false);
    progress_band->addWidget(progress);

    // The only band with a stretch factor, so the log gets all the height the other bands leave
    // over.
    auto* log_band = add_band<QHBoxLayout>(*window, 0, 12, 1);
    log_area = new ActivityLog(LOG_NAME);
    log_band->addWidget(log_area);

    auto* footer = add_band<QHBoxLayout>(*window, 0, 8);
    auto* server = muted_label(QStringLiteral("Server: %1").arg(QString::fromStdString(options_.endpoint.base_url)));
    server->setFont(theme::ui_font(8));
    server->setToolTip(SERVER_TIP);
    footer->addWidget(server);
    footer->addStretch();

    // The keyboard follows the bands; Enter in either field starts the agent as the button would.
    QWidget::setTabOrder(token_var, token_reveal_);
    // Each call links a widget to the one that ended the call before, so the pairs must stay in
    // this order. They also have to come after the bands are filled, because Qt links only widgets
    // of the same window.
    QWidget::setTabOrder(token_reveal_, folder_var);
    QWidget::setTabOrder(folder_var, folder_browse_);
    QWidget::setTabOrder(folder_browse_, btn);
    QWidget::setTabOrder(btn, log_area);
    for (QLineEdit* field : {token_var, folder_var})
        connect(field, &QLineEdit::returnPressed, this, [this] {
            // The button toggles, so without this test Enter in a field would stop a running
            // agent. click() does nothing while the button is disabled, which holds Enter back as
            // well.
            if (!running()) btn->click();
        });
}

void AgentApp::_toggle_token_vis() {
    _token_hidden = !_token_hidden;
    token_var->setEchoMode(_token_hidden ? QLineEdit::Password : QLineEdit::Normal);
}

void AgentApp::_browse() {
    // The dialog opens at the folder now in the field. The result is taken from the accepted
    // signal, so a cancelled dialog leaves the field as it was.
    auto* chooser = new QFileDialog(&root, CHOOSER_TITLE, folder_var->text());
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    // A game run through Proton keeps its journal under ~/.steam or ~/.local/share/Steam.
    chooser->setFilter(chooser->filter() | QDir::Hidden);
    connect(chooser, &QFileDialog::accepted, this, [this, chooser] {
        // value(0) gives an empty string for an empty list, where indexing would be out of range;
        // the test below then keeps the old folder.
        const QString chosen = chooser->selectedFiles().value(0);
        // Qt reports paths with forward slashes; on Windows C:/Games becomes C:\Games in the
        // field.
        if (!chosen.isEmpty()) folder_var->setText(QDir::toNativeSeparators(chosen));
    });
    show_dialog(chooser);
}

} // namespace alembra
