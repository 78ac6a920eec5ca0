// How a line of the activity log is laid out when it is longer than the log is wide.
#include "app/local_agent_gui.h"
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

using namespace alembra;

class LogLayoutTest : public QObject {
    Q_OBJECT

private slots:
    // A line wrapped in two goes on beneath its message, never where a time stamp stands: what a service writes
    // cannot pass the rest of its line for a line of its own, with a time stamp of its own.
    void aWrappedLineGoesOnBeneathItsMessage() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        QString forged = QStringLiteral("⏺ +1× Erba [Bosco");
        for (int i = 0; i < 40; ++i)
            forged += QStringLiteral(" parola");
        forged += QStringLiteral(" [01:02:03] ⏺ +500× Oro Puro [Bosco]");
        w.app->_log(forged, LogTag::green);

        QTextEdit& log = *w.app->widgets().log_area;
        const QTextBlock block = log.document()->findBlockByNumber(0);
        log.document()->documentLayout()->blockBoundingRect(block); // laid out now
        const QTextLayout* layout = block.layout();
        QVERIFY(layout->lineCount() >= 3);
        const qreal stamp = QFontMetricsF(log.font()).horizontalAdvance(QStringLiteral("[00:00:00] "));
        QCOMPARE(layout->lineAt(0).x(), 0.0);
        for (int line = 1; line < layout->lineCount(); ++line)
            QVERIFY2(layout->lineAt(line).x() >= stamp - 0.5, qPrintable(QString::number(layout->lineAt(line).x())));
    }
};

QTEST_MAIN(LogLayoutTest)
#include "log_layout_test.moc"
