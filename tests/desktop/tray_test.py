#!/usr/bin/env python3
"""The console as an operator meets it on a desktop with a system tray: a real X server (Xvfb),
a real tray (trayer) and real pointer clicks (xdotool). The close button hides the window and
the tray icon brings it back, the tray menu opens the about dialog and exits, and a store
client stays connected until the exit. Usage: tray_test.py PROGRAM_FOLDER."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM_FOLDER = sys.argv.pop(1) if len(sys.argv) > 1 else ""
PORT = 15879
TITLE = "TarvellZOR"
CMD_LOGIN, CMD_LOGIN_REPLY, CMD_KEEPALIVE, CMD_KEEPALIVE_REPLY = 1, 2, 5, 6
TRAY_HEIGHT = 24


def wait_for(condition, seconds=30.0, what="condition"):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def slot(text, units):
    data = text.encode("utf-16-le")[: units * 2]
    return data + b"\0" * (units * 2 - len(data))


class StoreClient:
    """One store client on the wire protocol."""

    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=10)

    def ask(self, command, body=b""):
        self.sock.sendall(struct.pack("<HH", 2 + len(body) // 2, command) + body)
        header = self._read(4)
        length, reply = struct.unpack("<HH", header)
        return reply, self._read(length * 2 - 4)

    def login(self):
        body = slot("店长", 16) + slot("零售", 10) + slot("收银台1", 32) + struct.pack("<i", 1)
        return self.ask(CMD_LOGIN, body)

    def _read(self, size):
        data = b""
        while len(data) < size:
            chunk = self.sock.recv(size - len(data))
            if not chunk:
                raise ConnectionError("the console closed the connection")
            data += chunk
        return data


class TrayDesktopTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ledgerhub-desktop-")
        self.processes = []
        program = os.path.join(self.work, "bin")
        os.mkdir(program)
        for name in ("ledgerhub", "MSSQLProvider.so", "providerctl", "RQMUpdate.xml"):
            shutil.copy2(os.path.join(PROGRAM_FOLDER, name), program)
        shutil.copytree(os.path.join(PROGRAM_FOLDER, "Skin2"), os.path.join(program, "Skin2"))
        session = os.path.join(self.work, "session")
        os.mkdir(session, 0o700)
        self.env = dict(os.environ, VRNSQL_DATA=os.path.join(self.work, "data"),
                        XDG_RUNTIME_DIR=session, ASAN_OPTIONS="detect_leaks=0")
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LEDGERHUB_REGISTRY"):
            self.env.pop(name, None)
        self.ctl = os.path.join(program, "providerctl")
        subprocess.run([self.ctl, "init"], env=self.env, check=True, capture_output=True)
        self.display = self.start_display()
        self.env["DISPLAY"] = self.display
        self.start([ "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                     "--height", str(TRAY_HEIGHT), "--SetDockType", "true"])
        self.console = self.start([os.path.join(program, "ledgerhub")])

    def tearDown(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, arguments, **options):
        process = subprocess.Popen(arguments, env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start_display(self):
        # Xvfb picks a free display number itself and says which.
        read, write = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"], pass_fds=(write,))
        os.close(write)
        with os.fdopen(read) as answer:
            number = answer.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        return ":" + number

    def x(self, *arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True).stdout

    def windows(self):
        """Top-level and tray windows of the console: (name, width, height, x, y)."""
        found = []
        for line in self.x("xwininfo", "-root", "-tree").splitlines():
            match = re.search(r'"([^"]*)": \("ledgerhub" "ledgerhub"\)\s+(\d+)x(\d+)\S*\s+'
                              r'\+(-?\d+)\+(-?\d+)', line)
            if match:
                name, *numbers = match.groups()
                found.append((name, *map(int, numbers)))
        return found

    def console_visible(self):
        return self.x("xdotool", "search", "--onlyvisible", "--name", TITLE).strip() != ""

    def click(self, x, y, button=1):
        self.x("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def tray_icon(self):
        icons = [w for w in self.windows() if w[0] == "ledgerhub" and w[1] == w[2] > 8]
        return (icons[0][3] + icons[0][1] // 2, icons[0][4] + icons[0][2] // 2) if icons else None

    def open_tray_menu(self):
        before = set(self.windows())
        self.click(*self.tray_icon(), button=3)
        return wait_for(lambda: [w for w in self.windows() if w not in before
                                 and w[0] == "ledgerhub" and 40 < w[1] < 300],
                        what="the tray menu")[0]

    def operation_codes(self):
        return subprocess.run([self.ctl, "query", "VRN_Data", "select Code from tblOperateInfo"],
                              env=self.env, capture_output=True, text=True).stdout.split()

    def test_hide_show_about_and_exit_from_the_window_and_the_tray(self):
        def listening():
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return True
            except OSError:
                return self.console.poll() is not None
        wait_for(listening, 120, "the console to listen")
        self.assertIsNone(self.console.poll(), "the console ended at start")
        client = StoreClient()
        self.assertEqual(client.login(), (CMD_LOGIN_REPLY, struct.pack("<H", 1)))
        wait_for(self.console_visible, what="the console window")
        wait_for(self.tray_icon, what="the tray icon")

        # The panel's close button hides the window; the server keeps serving.
        self.click(620, 12)
        wait_for(lambda: not self.console_visible(), what="the window to hide")
        time.sleep(1)
        self.assertIsNone(self.console.poll(), "the close button ended the console")
        self.assertEqual(client.ask(CMD_KEEPALIVE)[0], CMD_KEEPALIVE_REPLY)

        # A left click on the tray icon brings it back.
        self.click(*self.tray_icon())
        wait_for(self.console_visible, what="the window to come back")

        # The menu's first item opens the about dialog.
        _, width, height, left, top = self.open_tray_menu()
        self.click(left + width // 2, top + height // 4)
        wait_for(lambda: [w for w in self.windows() if w[0] == "关于"], what="the about dialog")
        self.x("xdotool", "key", "Escape")
        wait_for(lambda: not [w for w in self.windows() if w[0] == "关于"],
                 what="the about dialog to close")
        self.assertEqual(client.ask(CMD_KEEPALIVE)[0], CMD_KEEPALIVE_REPLY)

        # The last item ends the console: code 0, "3301" logged, the client let go.
        _, width, height, left, top = self.open_tray_menu()
        self.click(left + width // 2, top + height * 4 // 5)
        self.assertEqual(self.console.wait(timeout=60), 0)
        self.assertEqual(self.operation_codes(), ["3300", "3301"])
        with self.assertRaises((ConnectionError, OSError)):
            client.ask(CMD_KEEPALIVE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
