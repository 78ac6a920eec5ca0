#include "app/activity_log.h"
#include "app/log_text.h"
#include "app/theme.h"
#include "support/qt_helpers.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

using namespace alembra;

class ActivityLogTest : public QObject {
    Q_OBJECT
private slots:
    // Each message is one line of plain text after its time, in its tag's colour: markup from outside stays text.
    void aLineIsItsTimeAndItsMessageInItsColour() {
        ActivityLog log(QStringLiteral("Registro"));
        log.add_line(QStringLiteral("<b>Erba</b>\nLucente"), LogTag::green);
        log.add_line(QStringLiteral("Errore invio: timeout"), LogTag::red);
        const QStringList lines = log_lines(log);
        QCOMPARE(lines.size(), 2);
        const QRegularExpression stamp(QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] )"));
        QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QCOMPARE(lines[0].mid(11), QStringLiteral("<b>Erba</b> Lucente"));
        QCOMPARE(line_colours(log, 0), (QStringList{theme::MUTED, theme::GREEN}));
        QCOMPARE(line_colours(log, 1), (QStringList{theme::MUTED, theme::RED}));
    }

    // Read-only, named for a screen reader, and every line as tall as the others.
    void itIsReadOnlyNamedAndEvenlySpaced() {
        ActivityLog log(QStringLiteral("Registro attività"));
        QVERIFY(log.isReadOnly());
        QCOMPARE(log.accessibleName(), QStringLiteral("Registro attività"));
        QVERIFY(log.textInteractionFlags() & Qt::TextSelectableByKeyboard);
        log.add_line(QStringLiteral("⏺ +3× Erba"), LogTag::green);
        log.add_line(QStringLiteral("testo"), LogTag::normal);
        const int spacing = QFontMetrics(log.font()).lineSpacing();
        for (int line = 0; line < 2; ++line) {
            const QTextBlockFormat format = log.document()->findBlockByNumber(line).blockFormat();
            QCOMPARE(format.lineHeightType(), int(QTextBlockFormat::FixedHeight));
            QCOMPARE(int(format.lineHeight()), spacing);
        }
    }

    // A long session keeps the newest lines, and the view on the newest.
    void theOldestLinesGoInBatches() {
        ActivityLog log(QStringLiteral("Registro"));
        log.resize(400, 200);
        for (int i = 0; i < MAX_LOG_LINES + LOG_TRIM_BATCH; ++i)
            log.add_line(QStringLiteral("riga %1").arg(i), LogTag::normal);
        QCOMPARE(log_lines(log).size(), MAX_LOG_LINES + LOG_TRIM_BATCH); // not yet: they go in a batch
        log.add_line(QStringLiteral("ultima"), LogTag::normal);
        const QStringList lines = log_lines(log);
        QCOMPARE(lines.size(), MAX_LOG_LINES);
        QCOMPARE(lines.last().mid(11), QStringLiteral("ultima"));
        QCOMPARE(log.verticalScrollBar()->value(), log.verticalScrollBar()->maximum());
    }
};

QTEST_MAIN(ActivityLogTest)
#include "activity_log_test.moc"
