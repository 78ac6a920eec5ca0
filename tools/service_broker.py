#!/usr/bin/env python3
"""Runs a Windows test program (under Wine) beside a broker that starts the local collect service natively for it.

A Windows program cannot start the Linux collect service itself. It connects instead to this broker on 127.0.0.1
(port in ALEMBRA_SERVICE_BROKER), sends one JSON line {"args": [...], "events": UNIX_PATH or ""} and reads back
"URL<TAB>EVENTS_FILE". The connection is the service's lifeline: when the test program closes its side, or ends
however it ends, the service is stopped, and only then the broker closes its own side, so that a test that waits for
that knows the service is gone. The broker ends every service it started before it exits.

usage: service_broker.py COLLECT_SERVICE CERT_DIR PROGRAM [ARGS...]
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

service, cert_dir, command = sys.argv[1], sys.argv[2], sys.argv[3:]
running = []
lock = threading.Lock()


def serve(conn):
    own_dir = None
    process = None
    try:
        stream = conn.makefile("rb")
        request = json.loads(stream.readline())
        events = request.get("events") or ""
        if not events:
            own_dir = tempfile.mkdtemp(prefix="alembra-service-")
            events = os.path.join(own_dir, "events.jsonl")
        process = subprocess.Popen(
            [service, "--cert", os.path.join(cert_dir, "localhost.pem"), "--key", os.path.join(cert_dir, "localhost.key"),
             "--events", events, "--stdin-lifeline"] + [str(a) for a in request["args"]],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        with lock:
            running.append(process)
        first_line = process.stdout.readline().decode(errors="replace").strip()
        conn.sendall(f"{first_line}\t{events}\n".encode())
        while conn.recv(4096):  # the lifeline: nothing is sent on it, it only closes
            pass
    except (OSError, ValueError, KeyError) as error:
        print(f"service_broker: {error}", file=sys.stderr)
    finally:
        if process:
            stop(process)
        conn.close()
        if own_dir:
            shutil.rmtree(own_dir, ignore_errors=True)


def stop(process):
    if process.poll() is None:
        process.terminate()
    process.wait()
    with lock:
        if process in running:
            running.remove(process)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(32)


def accept():
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


threading.Thread(target=accept, daemon=True).start()
env = dict(os.environ, ALEMBRA_SERVICE_BROKER=str(listener.getsockname()[1]))
status = subprocess.call(command, env=env, stdin=subprocess.DEVNULL)
listener.close()
with lock:
    left = list(running)
for process in left:
    stop(process)
sys.exit(status)
