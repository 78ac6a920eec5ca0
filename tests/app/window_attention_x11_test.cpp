// The attention request as the system gets it: on X11, Qt asks the window manager to mark the window as demanding
// attention (a _NET_WM_STATE client message to the root window). Read here on an Xvfb display of the test's own,
// with no window manager, by a second X connection that listens where a window manager would.
#include "support/qt_helpers.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "tools/local_service.h"

#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

using namespace alembra;

namespace {

xcb_atom_t atom_of(xcb_connection_t* x, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(x, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The requests to mark a window as demanding attention, as a window manager receives them.
class AttentionWatch {
public:
    AttentionWatch() : x_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_.get())).data->root;
        state_ = atom_of(x_.get(), "_NET_WM_STATE");
        demands_attention_ = atom_of(x_.get(), "_NET_WM_STATE_DEMANDS_ATTENTION");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_.get(), root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_.get());
    }
    bool connected() const { return !xcb_connection_has_error(x_.get()); }

    // How many requests for window have arrived so far, after a moment for Qt to send them.
    int requests_for(WId window) {
        QTest::qWait(200);
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_.get())) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
                if (message->type == state_ && message->data.data32[0] == 1 &&
                    message->data.data32[1] == demands_attention_)
                    ++requests_[message->window];
            }
            std::free(event);
        }
        return requests_[static_cast<xcb_window_t>(window)];
    }

private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x_;
    xcb_window_t root_ = 0;
    xcb_atom_t state_ = XCB_ATOM_NONE, demands_attention_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, int> requests_;
};

// Without a window manager the window takes the input focus itself once it is on the screen.
bool show_and_activate(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) return false;
    widget.activateWindow();
    return QTest::qWaitForWindowActive(&widget);
}

} // namespace

class WindowAttentionX11Test : public QObject {
    Q_OBJECT
private slots:
    void aRedLineWhileInactiveReachesTheWindowManager() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        AttentionWatch watch;
        QVERIFY(watch.connected());
        LocalService service;
        TempDir dir;
        Window window(service, dir); // the system's own request, as the program makes it
        QWidget game;
        game.resize(200, 100);
        QVERIFY(show_and_activate(window.root));
        const WId agent = window.root.winId();
        const auto red = [&] { window.app->_log(QStringLiteral("Errore invio: timeout"), LogTag::red); };

        red();
        QCOMPARE(watch.requests_for(agent), 0); // active: nothing

        QVERIFY(show_and_activate(game));
        red();
        QCOMPARE(watch.requests_for(agent), 1);
        red();
        QCOMPARE(watch.requests_for(agent), 1); // once

        window.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window.root));
        game.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&game));
        red();
        QCOMPARE(watch.requests_for(agent), 2); // again, since it was active in between
    }
};

int main(int argc, char** argv) {
    return qt_test_main<WindowAttentionX11Test>(argc, argv);
}

#include "window_attention_x11_test.moc"
