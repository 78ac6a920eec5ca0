// The window for a keyboard and a screen reader, and its dialogs: names and tooltips, tab order, Enter, dialogs
// in Italian that leave the window closable.
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QFileDialog>
#include <QListView>
#include <QTest>

using namespace alembra;

namespace {

QString accessible(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(what) : QStringLiteral("<none>");
}

// Every text a dialog shows on its buttons and labels, without mnemonic markers.
QStringList texts_of(const QDialog& dialog) {
    QStringList texts;
    // Hidden buttons and labels are skipped because the player never sees their text. The marker
    // goes so that callers can look up whole entries: "&Annulla" is stored as "Annulla".
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        if (button->isVisible()) texts << button->text().remove(QLatin1Char('&'));
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text().remove(QLatin1Char('&'));
    return texts;
}

// Looks first and then lets the event loop run for 10 ms, up to 200 times, so a dialog that opens
// from a queued event gets its chance for about two seconds. One that appears during the third
// wait is returned by the fourth look. The result is null when none came, so callers check it
// before use.
QDialog* wait_for_dialog() {
    QDialog* dialog = nullptr;
    for (int i = 0; i < 200 && !(dialog = visible_dialog()); ++i)
        QTest::qWait(10);
    return dialog;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except the one ending in _data, which
// supplies rows. The tests declare the service and the folder before the window built on them, so
// the window is destroyed first, also when a failed check returns early.
class WindowAccessTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlHasAnItalianNameAndTooltip() {
        // With "--hang" the run stays in its connection check, so "Avvio..." is still the status
        // when it is read below.
        LocalService service({"--hang"});
        TempDir dir;
        Window w(service, dir);
        AgentApp& app = *w.app;
        const std::pair<QWidget*, QString> named[] = {
            {app.widgets().token_var, QStringLiteral("API Token")},
            {app.widgets().token_reveal, QStringLiteral("Mostra o nascondi il token")},
            {app.widgets().folder_var, QStringLiteral("Cartella dei log")},
            {app.widgets().folder_browse, QStringLiteral("Scegli la cartella dei log")},
            {app.widgets().btn, QStringLiteral("Avvia Agent")},
            {app.widgets().status_lbl, QStringLiteral("Stato: Inattivo")},
            {app.widgets().queue_lbl, QStringLiteral("Raccolte in coda")},
            {app.widgets().log_area, QStringLiteral("Registro attività")},
        };
        for (const auto& [widget, name] : named) {
            QCOMPARE(accessible(widget, QAccessible::Name), name);
            QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(name));
        }
        // The count of gatherings waiting, hidden until there is one, sits level with the status text.
        QVERIFY(app.widgets().queue_lbl->isHidden());
        // The labels get their real places only once the window is on the screen and laid out.
        QVERIFY(w.show_active());
        app.widgets().queue_lbl->setText(QStringLiteral("3 in coda"));
        app.widgets().queue_lbl->show();
        // Showing a label only schedules a new layout, hence the retry; the plain comparisons
        // after it rely on that layout being done.
        QTRY_VERIFY(app.widgets().queue_lbl->geometry().top() == app.widgets().status_lbl->geometry().top());
        QCOMPARE(app.widgets().queue_lbl->height(), app.widgets().status_lbl->height());
        QCOMPARE(app.widgets().queue_lbl->font(), app.widgets().status_lbl->font());
        // QRect::right() is the last column inside the rectangle: a status label at x 10 and 100
        // wide ends at 109, so the count may start at 110 but not overlap it.
        QVERIFY(app.widgets().queue_lbl->x() > app.widgets().status_lbl->geometry().right());
        app.widgets().queue_lbl->hide();

        // The names follow the state.
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        // The same button starts and stops. The names are compared without a retry, so they must
        // have changed by the time press() returns.
        w.press();
        QCOMPARE(accessible(app.widgets().btn, QAccessible::Name), QStringLiteral("Ferma Agent"));
        QCOMPARE(accessible(app.widgets().status_lbl, QAccessible::Name), QStringLiteral("Stato: Avvio..."));
        w.press();
        QCOMPARE(accessible(app.widgets().btn, QAccessible::Name), QStringLiteral("Avvia Agent"));
        QCOMPARE(accessible(app.widgets().status_lbl, QAccessible::Name), QStringLiteral("Stato: Inattivo"));
    }

    void aHiddenTokenIsNotReadOut() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        w.app->widgets().token_var->setText(QStringLiteral("segreto-42"));
        // This alone would also hold for a field that reports nothing at all; the comparison after
        // the reveal click shows that the value does come through this way.
        QVERIFY(!accessible(w.app->widgets().token_var, QAccessible::Value).contains(QStringLiteral("segreto")));
        QTest::mouseClick(w.app->widgets().token_reveal, Qt::LeftButton);
        QCOMPARE(accessible(w.app->widgets().token_var, QAccessible::Value), QStringLiteral("segreto-42"));
    }

    void tabFollowsTheBands() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        AgentApp& app = *w.app;
        // The first field is repeated at the end to close the circle: seven entries make six Tab
        // presses, and press i must land on order[i]. The log area has to pass Tab on for the last
        // step to work.
        const QList<QWidget*> order = {
            app.widgets().token_var, app.widgets().token_reveal, app.widgets().folder_var, app.widgets().folder_browse,
            app.widgets().btn,       app.widgets().log_area,     app.widgets().token_var};
        app.widgets().token_var->setFocus();
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    void enterInEitherFieldPressesTheStartButton() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        w.fill(LocalService::TOKEN, QString::fromStdString(dir.path().string()));
        for (QLineEdit* field : {w.app->widgets().token_var, w.app->widgets().folder_var}) {
            // Key_Return is the main key and Key_Enter the keypad's; Qt reports them separately,
            // so two fields and two keys make four runs.
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                field->setFocus();
                QTest::keyClick(field, key);
                QTRY_VERIFY(w.app->running()); // once the folder has been looked at
                QTest::keyClick(field, key);   // while running Enter stops nothing
                QVERIFY(w.app->running());
                // The next round must begin stopped, or its wait for running() would succeed
                // without the key having done anything.
                w.app->_stop();
            }
        }
        // A refused start shows its dialog as the button would.
        w.app->widgets().token_var->clear();
        const DialogSeen dialog =
            close_next_dialog([&] { QTest::keyClick(w.app->widgets().token_var, Qt::Key_Return); });
        QCOMPARE(dialog.title, QStringLiteral("Errore"));
    }

    // Each row runs the test of the same name once; QFETCH there finds the column by its name and
    // type.
    void dialogsBlockTheControlsButNotTheWindow_data() {
        QTest::addColumn<bool>("chooser"); // else the "Errore" box
        QTest::newRow("error box") << false;
        QTest::newRow("directory chooser") << true;
    }

    void dialogsBlockTheControlsButNotTheWindow() {
        QFETCH(bool, chooser);
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        AgentApp& app = *w.app;
        // The empty token makes the start button raise the error box, while the folder is a real
        // one.
        w.fill(QString(), QString::fromStdString(dir.path().string()));
        QTest::mouseClick(chooser ? app.widgets().folder_browse : app.widgets().btn, Qt::LeftButton);
        QDialog* dialog = wait_for_dialog();
        QVERIFY(dialog);
        QCOMPARE(app.open_dialog(), dialog);
        // Qt's modality would swallow the window manager's request to close the main window.
        QCOMPARE(dialog->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        // windowHandle() is null until the native window exists, so this needs the window shown
        // above.
        QVERIFY(!w.root.windowHandle()->isModal());

        // The window's controls wait for the dialog: no second dialog, no start.
        QVERIFY(!app.widgets().btn->isEnabled());
        QVERIFY(!app.widgets().token_var->isEnabled());
        // A disabled field still takes text from code. With the token filled in, a missing token
        // can no longer be what prevents a start, so the clicks below test the disabled controls.
        app.widgets().token_var->setText(LocalService::TOKEN);
        QTest::mouseClick(app.widgets().btn, Qt::LeftButton);
        QTest::mouseClick(app.widgets().folder_browse, Qt::LeftButton);
        // A start shows in running() only after the folder has been looked at, so a start that
        // slipped through needs a moment to become visible.
        QTest::qWait(50);
        QVERIFY(!app.running());
        int dialogs = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(window) && window->isVisible()) ++dialogs;
        QCOMPARE(dialogs, 1);

        dialog->reject();
        QTRY_VERIFY(app.widgets().btn->isEnabled());
        QVERIFY(app.widgets().token_var->isEnabled());
        QTRY_VERIFY(!app.open_dialog());
    }

    void directoryChooserSpeaksItalian() {
        LocalService service;
        TempDir dir;
        Window w(service, dir);
        QVERIFY(w.show_active());
        QTest::mouseClick(w.app->widgets().folder_browse, Qt::LeftButton);
        QDialog* dialog = wait_for_dialog();
        QVERIFY(dialog);
        const QStringList texts = texts_of(*dialog);
        // The lookup matches whole entries, and an empty list would pass it; the Italian words
        // below make sure that texts were really collected.
        for (const char* english : {"Look in:", "Choose", "Cancel", "Directory:", "Files of type:"})
            QVERIFY2(!texts.contains(QString::fromLatin1(english)), english);
        for (const char* italian : {"Cerca in:", "Scegli", "Annulla", "Cartella:"})
            QVERIFY2(texts.contains(QString::fromUtf8(italian)), qPrintable(texts.join(QStringLiteral(" | "))));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Seleziona cartella JournalLogs"));
        dialog->reject();
    }

    // A game run through Proton keeps its folder under ~/.steam or ~/.local/share/Steam: the chooser lists them.
    void directoryChooserListsHiddenFolders() {
        LocalService service;
        TempDir dir;
        for (const char* name : {".steam", ".local", "Giochi"})
            std::filesystem::create_directory(dir / name);
        Window w(service, dir);
        QVERIFY(w.show_active());
        w.app->widgets().folder_var->setText(QString::fromStdString(dir.path().string()));
        QTest::mouseClick(w.app->widgets().folder_browse, Qt::LeftButton);
        auto* chooser = qobject_cast<QFileDialog*>(wait_for_dialog());
        QVERIFY(chooser);
        // This is the object name inside Qt's own file dialog; a native chooser would have no such
        // child.
        auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(list);
        const auto shown = [list] {
            QStringList names;
            // Rows are counted under the view's root index, the folder on display, and read afresh
            // on each call because the model fills in the background.
            for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
                names << list->model()->index(row, 0, list->rootIndex()).data().toString();
            return names;
        };
        // The ordinary folder tells when the listing has arrived; the hidden ones are then checked
        // without waiting.
        QTRY_VERIFY2(shown().contains(QStringLiteral("Giochi")), qPrintable(shown().join(QLatin1Char(' '))));
        QVERIFY2(shown().contains(QStringLiteral(".steam")), qPrintable(shown().join(QLatin1Char(' '))));
        QVERIFY(shown().contains(QStringLiteral(".local")));
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Seleziona cartella JournalLogs"));
        chooser->reject();
    }

    void chosenFolderFillsTheField() {
        LocalService service;
        TempDir dir;
        // The chooser accepts only a folder that exists, so it is made beforehand.
        std::filesystem::create_directory(dir / "JournalLogs");
        Window w(service, dir);
        QVERIFY(w.show_active());
        QTest::mouseClick(w.app->widgets().folder_browse, Qt::LeftButton);
        auto* chooser = qobject_cast<QFileDialog*>(wait_for_dialog());
        QVERIFY(chooser);
        const QString chosen = QString::fromStdString((dir / "JournalLogs").string());
        chooser->selectFile(chosen);
        QMetaObject::invokeMethod(chooser, "accept"); // protected in QFileDialog, a slot of QDialog
        // The field is expected to hold the system's separators: C:/x/JournalLogs would read
        // C:\x\JournalLogs on Windows, while on Linux nothing changes.
        QCOMPARE(w.app->widgets().folder_var->text(), QDir::toNativeSeparators(chosen));
    }
};

int main(int argc, char** argv) {
    return qt_test_main<WindowAccessTest>(argc, argv);
}

#include "window_access_test.moc"
