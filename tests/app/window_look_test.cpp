// The window's look in every state: nothing moves or grows when a run starts, every log line is equally tall,
// pictures are drawn in colour and text symbols in their text's colour, and the focus shows.
#include "app/busy_bar.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>

#include <cmath>

using namespace alembra;

namespace {

// How far colour c lies from every blend of fg over bg: about 0 for text drawn in fg, antialiased onto bg.
double off_blend(QColor c, QColor fg, QColor bg) {
    const double d[3] = {double(fg.red() - bg.red()), double(fg.green() - bg.green()), double(fg.blue() - bg.blue())};
    const double p[3] = {double(c.red() - bg.red()), double(c.green() - bg.green()), double(c.blue() - bg.blue())};
    const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length2, 0.0, 1.0);
    double distance2 = 0;
    for (int i = 0; i < 3; ++i)
        distance2 += (p[i] - t * d[i]) * (p[i] - t * d[i]);
    return std::sqrt(distance2);
}

// The pixels of image that are not a blend of any of the text colours over bg.
int pixels_in_other_colours(const QImage& image, std::initializer_list<const char*> text_colours, const char* bg) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            double nearest = 1e9;
            for (const char* colour : text_colours)
                nearest = std::min(nearest, off_blend(image.pixelColor(x, y), QColor(colour), QColor(bg)));
            if (nearest > 16) ++count;
        }
    return count;
}

// What a widget shows inside its 1 px border.
QImage inside_border(QWidget& widget) {
    return widget.grab().toImage().copy(widget.rect().adjusted(2, 2, -2, -2));
}

QRect in_root(const QWidget& widget, const QWidget& root) {
    return QRect(widget.mapTo(&root, QPoint(0, 0)), widget.size());
}

} // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

private slots:
    void nothingBelowTheButtonMovesWhenARunStartsOrStops() {
        LocalService service({"--hang"}); // the run stays in its connection check: nothing is logged meanwhile
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        AgentApp& app = *w.app;
        const auto places = [&] {
            const QRect status = in_root(*app.widgets().status_lbl, w.root); // as wide as its text
            return QList<QRect>{in_root(*app.widgets().btn, w.root),
                                QRect(status.left(), status.top(), 1, status.height()),
                                in_root(*app.widgets().progress, w.root), in_root(*app.widgets().log_area, w.root)};
        };
        const QList<QRect> idle_places = places();
        const QImage idle = w.root.grab().toImage();
        const int below_bar = idle_places[2].bottom() + 1; // the progress bar animates; everything under it is still

        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        w.press();
        QVERIFY(app.running());
        QCOMPARE(app.widgets().btn->text(), QStringLiteral("⏹  Ferma Agent"));
        QTest::qWait(50); // the layout follows a new face only once the event loop runs
        QCOMPARE(places(), idle_places);
        const QImage running = w.root.grab().toImage();
        const QRect under(0, below_bar, idle.width(), idle.height() - below_bar);
        QVERIFY(running.copy(under) == idle.copy(under));

        w.press();
        QVERIFY(!app.running());
        QTest::qWait(50);
        QCOMPARE(places(), idle_places);
    }

    void everyLogLineIsEquallyTallAndSixteenFit() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        const QString lines[] = {QStringLiteral("Connessione al server OK."),
                                 QStringLiteral("⏺ +3× Erba Lucente  [Bosco Sussurrante]"),
                                 QStringLiteral("▶ ⏹ ● segni"), QStringLiteral("👁 📁 ⚗️ figure"),
                                 QStringLiteral("Agent fermato.")};
        for (const QString& line : lines)
            w.app->_log(line, LogTag::green);
        // Each line starts as far below the one before as the first does below the document's top.
        QTextDocument& log = *w.app->widgets().log_area->document();
        QList<double> tops;
        for (QTextBlock block = log.firstBlock(); block.isValid(); block = block.next())
            tops << log.documentLayout()->blockBoundingRect(block).top();
        QCOMPARE(tops.size(), std::size(lines) + 1); // and the empty one after the last line break
        const double spacing = tops[1] - tops[0];
        for (qsizetype i = 1; i < tops.size(); ++i)
            QCOMPARE(tops[i] - tops[i - 1], spacing);
        QVERIFY(spacing >= QFontMetrics(w.app->widgets().log_area->font()).height());
        const int viewport = w.app->widgets().log_area->viewport()->height();
        QVERIFY2(viewport >= 16 * spacing + 2 * log.documentMargin(),
                 qPrintable(QStringLiteral("%1 px for lines of %2 px").arg(viewport).arg(spacing)));
    }

    void fieldButtonsAreAsTallAsTheirFields() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        QCOMPARE(w.app->widgets().token_reveal->height(), w.app->widgets().token_var->height());
        QCOMPARE(w.app->widgets().folder_browse->height(), w.app->widgets().folder_var->height());
    }

    void picturesAreInColourAndSymbolsInTheirTextColour() {
        LocalService service({"--hang"});
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        AgentApp& app = *w.app;
        QWidget* header = w.root.childAt(40, 20);
        QVERIFY(header);

        // "⚗️", "👁" and "📁" from the colour emoji font: more than a few pixels are neither gold nor
        // background.
        QVERIFY(pixels_in_other_colours(header->grab().toImage(), {theme::GOLD}, theme::BG) > 20);
        QVERIFY(pixels_in_other_colours(inside_border(*app.widgets().token_reveal), {theme::GOLD}, theme::BG3) > 20);
        QVERIFY(pixels_in_other_colours(inside_border(*app.widgets().folder_browse), {theme::GOLD}, theme::BG3) > 20);

        // "▶", "⏹", "⏺" and "●" as text: every pixel a shade of the text's colour.
        QCOMPARE(pixels_in_other_colours(inside_border(*app.widgets().btn), {theme::GOLD}, theme::START_BG), 0);
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        app._start();
        QTRY_VERIFY(app.running());         // once the folder has been looked at
        app.widgets().log_area->setFocus(); // not the button, whose border would turn gold
        QCOMPARE(pixels_in_other_colours(inside_border(*app.widgets().btn), {theme::STOP_FG}, theme::STOP_BG), 0);
        app._log(QStringLiteral("⏺ +3× Erba  [Palude Grigia] ●"), LogTag::green);
        app.widgets().log_area->clearFocus(); // no caret in the picture
        const QRect line = app.widgets()
                               .log_area->document()
                               ->documentLayout()
                               ->blockBoundingRect(app.widgets().log_area->document()->firstBlock())
                               .toAlignedRect();
        const QImage shown = app.widgets().log_area->viewport()->grab().toImage().copy(line);
        QCOMPARE(pixels_in_other_colours(shown, {theme::MUTED, theme::GREEN}, theme::BG2), 0);
    }

    void theFocusShowsOnEveryControl() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        AgentApp& app = *w.app;
        const auto border = [](QWidget& widget) { return widget.grab().toImage().pixelColor(widget.width() / 2, 0); };
        const QList<QWidget*> controls = {app.widgets().token_var,  app.widgets().token_reveal,
                                          app.widgets().folder_var, app.widgets().folder_browse,
                                          app.widgets().btn,        app.widgets().log_area};
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QWidget& control = *controls[i];
            controls[(i + 1) % controls.size()]->setFocus();
            QCOMPARE(border(control), QColor(theme::FIELD_BORDER));
            control.setFocus();
            QVERIFY(control.hasFocus());
            QCOMPARE(border(control), QColor(theme::FOCUS_BORDER));
        }
    }
};

int main(int argc, char** argv) {
    return qt_test_main<WindowLookTest>(argc, argv);
}

#include "window_look_test.moc"
