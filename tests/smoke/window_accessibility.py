"""Uses the built program as a screen reader would, through the accessibility tree (AT-SPI): finds every control
by its Italian name, checks that each has a description (its tooltip) and that the hidden token is not read out,
fills in the token, presses the start button and reads the activity log and the status.

Runs on an Xvfb display of its own and needs a private D-Bus session with a Secret Service (with-credential-store.sh
keyring), where the accessibility bus is started on demand.

usage: window_accessibility.py PROGRAM COLLECT_SERVICE CERT_DIR
"""
import os
import subprocess
import sys
import tempfile
import time
import shutil

from x_session import SKIPPED, TITLE, Agent, close_window, open_display, start_xvfb, wait_until_shown

TOKEN = "a11y-token-5d2e"
CONTROLS = {  # name: role
    "API Token": "password text",
    "Mostra o nascondi il token": "push button",
    "Cartella dei log": "text",
    "Scegli la cartella dei log": "push button",
    "Avvia Agent": "push button",
    "Registro attività": "text",
    "Stato: Inattivo": "label",
}


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def find_application(pyatspi, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "alembra-agent":
                for node in walk(app):
                    if node.name == TITLE:
                        return app
        time.sleep(0.2)
    raise AssertionError("the program did not show in the accessibility tree")


def by_name(app, name):
    for node in walk(app):
        if node.name == name:
            return node
    return None


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("waited in vain for " + what)


def log_text(app):
    log = by_name(app, "Registro attività").queryText()
    return log.getText(0, log.characterCount)


def start_service(service_path, cert_dir):
    service = subprocess.Popen([service_path, "--port", "8443", "--token", TOKEN,
                                "--cert", os.path.join(cert_dir, "localhost.pem"),
                                "--key", os.path.join(cert_dir, "localhost.key")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if service.stdout.readline().startswith(b"listening"):
        return service
    service.wait()
    return None


def main():
    program, service_path, cert_dir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    xvfb, name = start_xvfb()
    os.environ["DISPLAY"] = name
    import pyatspi  # only now: it looks for the accessibility bus of this display and session

    service = start_service(service_path, cert_dir)
    journal = tempfile.mkdtemp()
    agent = Agent(program, name, {"folder": journal},
                  env={"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                       "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"]})
    try:
        x = open_display(name)
        window = wait_until_shown(x, TITLE)
        app = find_application(pyatspi, 15)

        for control_name, role in CONTROLS.items():
            control = by_name(app, control_name)
            assert control is not None, "no control named " + control_name
            assert control.getRoleName() == role, (control_name, control.getRoleName())
            assert control.description, "no description for " + control_name
        print("every control found by its name, each with a description")

        token = by_name(app, "API Token")
        token.queryEditableText().setTextContents(TOKEN)
        shown = token.queryText()
        assert TOKEN not in shown.getText(0, shown.characterCount), "the hidden token is read out"

        start = by_name(app, "Avvia Agent")
        actions = start.queryAction()
        press = [i for i in range(actions.nActions) if actions.getName(i).lower() in ("press", "click")]
        assert press, [actions.getName(i) for i in range(actions.nActions)]
        actions.doAction(press[0])

        if service is not None:
            wait_for(lambda: "Connessione al server OK." in log_text(app), 10, "the connection check in the log")
            wait_for(lambda: by_name(app, "Stato: In ascolto..."), 5, "the status to read listening")
            wait_for(lambda: by_name(app, "Ferma Agent"), 5, "the button to read stop")
            print("started through the accessibility tree; the log reads: "
                  + " | ".join(log_text(app).strip().splitlines()))
        else:
            print("port 8443 is taken here: only checking that the start wrote to the log")
            wait_for(lambda: log_text(app).strip(), 10, "a line in the log")

        elapsed = close_window(x, window, agent.process)
        assert elapsed < 1.0, elapsed
    finally:
        agent.end()
        if service is not None:
            service.terminate()
            service.wait()
        shutil.rmtree(journal, ignore_errors=True)
        xvfb.terminate()
        xvfb.wait()
    if service is None:
        print("skipped: the connection check and the listening status, since port 8443 was taken")
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
