#!/usr/bin/env python3
"""The offline demo as a user starts it: tools/demo.py brings up its site and
the program on the display, the program asks the site for the start page
through it as the proxy, and when the window is closed the program ends
with 0 and the site is gone.

    test_demo.py --demo tools/demo.py --program build/app/kloverta

Run on a display with a window manager (fixture/run.py --display --wm).
"""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import time

MAIN_CAPTION = "Кловерта"


def wait_until(check, timeout):
    """The first true value of check(), or None after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value or None
        time.sleep(0.1)


def start_page_request(log):
    if not os.path.exists(log):
        return None
    with open(log, encoding="utf-8") as f:
        for line in f:
            if not line.endswith("\n"):
                break
            entry = json.loads(line)
            if entry["kind"] == "request" and entry["path"].startswith("/gsearch.php?"):
                return entry
    return None


def main_window():
    found = subprocess.run(["xdotool", "search", "--name", "^%s$" % MAIN_CAPTION], capture_output=True, text=True)
    return found.stdout.split()[0] if found.stdout.split() else None


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return False
    except ConnectionRefusedError:
        return True


def run(args):
    folder = os.environ["KLOVERTA_TEST_FOLDER"]
    home = os.path.join(folder, "home")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=os.path.join(folder, "run"), GSETTINGS_BACKEND="memory")
    for path in (home, env["XDG_RUNTIME_DIR"]):
        os.makedirs(path, mode=0o700, exist_ok=True)
    log = os.path.join(folder, "demo-requests.jsonl")
    demo = subprocess.Popen([sys.executable, args.demo, "--program", args.program, "--log", log], env=env,
                            stdout=subprocess.PIPE, text=True, start_new_session=True)
    problems = []
    try:
        first = demo.stdout.readline()
        print(first, end="")
        port = int(first.split("http://127.0.0.1:")[1].split(";")[0])
        request = wait_until(lambda: start_page_request(log), 60)
        if request is None:
            problems.append("the site never saw the start page asked for")
        elif not request["absolute_form"] or request["host"] != "vk.com":
            problems.append("the start page was not asked for through the site as the proxy: %r" % request)
        window = wait_until(main_window, 30)
        if window is None:
            problems.append("no window «%s»" % MAIN_CAPTION)
        else:
            subprocess.run(["wmctrl", "-c", MAIN_CAPTION], check=True)
        code = demo.wait(30)
        rest = demo.stdout.read()
        print(rest, end="")
        if code != 0:
            problems.append("the demo ended with %d, not 0" % code)
        if "the demo site has stopped" not in rest:
            problems.append("the demo did not say that its site stopped")
        if not refused(port):
            problems.append("the demo's site still answers on port %d" % port)
    finally:
        if demo.poll() is None:  # the program with it
            os.killpg(demo.pid, signal.SIGKILL)
            demo.wait()
    for problem in problems:
        print("FAIL " + problem)
    print("ok" if not problems else "%d problem(s)" % len(problems))
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--demo", required=True)
    parser.add_argument("--program", required=True)
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
