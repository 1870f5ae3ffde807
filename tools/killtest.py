#!/usr/bin/env python3
"""Kill rounds: ledgerhub is killed (SIGKILL) part-way through a backup or a restore of a store of
a few MB, restarted, and checked: no half backup listed or restorable, both store databases
whole, no temporary left behind. Run by scripts/killtest inside namespaces of its own (it uses
the product's port).

usage: killtest.py BUILD_BIN_FOLDER [--rounds N]
"""

import argparse
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

PORT = 15879
STORE = "我的店铺"
DATABASE = "VRN_Data"
KEY = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tarvell\\Lomvar]"
CMD_LOGIN, CMD_BACKUP, CMD_RESTORE, CMD_LIST_BACKUPS = 1, 17, 19, 37
CMD_BACKUP_REPLY, CMD_RESTORE_REPLY, CMD_LIST_BACKUPS_REPLY = 18, 20, 38
START_TIMEOUT = 120
REPLY_TIMEOUT = 300
TOTAL_TIMEOUT = 45 * 60
BASE = "base"


def units(text):
    data = text.encode("utf-16-le")
    return list(struct.unpack("<%dH" % (len(data) // 2), data))


def slot(text, count):
    values = units(text)[:count]
    return values + [0] * (count - len(values))


def frame(command, body):
    values = [0, command] + body
    values[0] = len(values)
    return struct.pack("<%dH" % len(values), *values)


def login():
    return frame(CMD_LOGIN, slot("收银员", 16) + slot("零售", 10) + slot("kill", 32) + [1, 0])


def backup(name):
    return frame(CMD_BACKUP, slot(STORE, 10) + slot(name, 255) + slot("kill round", 255))


def restore(name):
    return frame(CMD_RESTORE, slot(STORE, 10) + units(name) + [0])


def list_backups():
    return frame(CMD_LIST_BACKUPS, units(STORE) + [0])


class Client:
    def __init__(self):
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=REPLY_TIMEOUT)
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def read(self):
        """One frame as its units; None when the server closed."""
        while True:
            if len(self.buffer) >= 2:
                length = struct.unpack_from("<H", self.buffer)[0]
                if length >= 2 and len(self.buffer) >= length * 2:
                    data, self.buffer = self.buffer[:length * 2], self.buffer[length * 2:]
                    return list(struct.unpack("<%dH" % length, data))
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk

    def read_command(self, command):
        while True:
            reply = self.read()
            if reply is None or reply[1] == command:
                return reply

    def close(self):
        self.sock.close()


def text_at(values, index):
    out = []
    while index < len(values) and values[index] != 0:
        out.append(values[index])
        index += 1
    return struct.pack("<%dH" % len(out), *out).decode("utf-16-le"), index + 1


class Installation:
    def __init__(self, built):
        self.folder = tempfile.mkdtemp(prefix="ledgerhub-kill-")
        for name in ("ledgerhub", "MSSQLProvider.so", "providerctl", "RQMUpdate.xml"):
            shutil.copy2(os.path.join(built, name), self.folder)
        shutil.copytree(os.path.join(built, "Skin2"), os.path.join(self.folder, "Skin2"))
        self.backups = os.path.join(self.folder, "backups")
        self.store_folder = os.path.join(self.backups, STORE)
        registry = os.path.join(self.folder, "registry.ini")
        with open(registry, "w", encoding="utf-8") as out:
            out.write("%s\nBackUpFolder=%s\n" % (KEY, self.backups))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        session = os.path.join(self.folder, "session")
        os.mkdir(session, 0o700)
        self.env.update(VRNSQL_DATA=os.path.join(self.folder, "sqldata"),
                        LEDGERHUB_REGISTRY=registry, XDG_RUNTIME_DIR=session)
        self.server = None
        self.starts = 0

    def ctl(self, *arguments):
        return subprocess.run([os.path.join(self.folder, "providerctl"), *arguments],
                              env=self.env, capture_output=True, text=True, timeout=300)

    def make_store(self, rows):
        assert self.ctl("init").returncode == 0
        statement = ("with recursive n(i) as (select 1 union all select i + 1 from n where i < "
                     "%d) insert into tblStockIn(ProductID, InDate, Quantity, UnitPrice, Note) "
                     "select i %% 997 + 1, date('2024-01-01', '+' || (i %% 365) || ' days'), "
                     "i %% 7 + 1, (i %% 1000) / 10.0, hex(randomblob(48)) from n" % rows)
        run = self.ctl("exec", DATABASE, statement)
        assert run.returncode == 0, run.stderr

    def start(self):
        self.starts += 1
        errors = open(os.path.join(self.folder, "ledgerhub-%d.err" % self.starts), "wb")
        self.server = subprocess.Popen([os.path.join(self.folder, "ledgerhub")], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=errors)
        end = time.monotonic() + START_TIMEOUT
        while time.monotonic() < end and self.server.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.1)
        return False

    def kill(self):
        self.server.send_signal(signal.SIGKILL)
        self.server.wait(timeout=60)

    def stop(self):
        if self.server and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.kill()

    def count(self, database, table):
        run = self.ctl("query", database, "select count(*) from %s" % table)
        return int(run.stdout.split()[0]) if run.returncode == 0 and run.stdout.split() else None

    def verifies(self, path):
        quoted = path.replace("'", "''")
        return self.ctl("exec", "master",
                        "RESTORE VERIFYONLY FROM DISK = '%s'" % quoted).returncode == 0

    def recoveries(self):
        """The program log's lines about safety copies found at start-up."""
        try:
            with open(os.path.join(self.folder, "log", "ledgerhub.log"), encoding="utf-8",
                      errors="replace") as log:
                return [line.strip() for line in log if "恢复前备份" in line]
        except OSError:
            return []

    def leftovers(self):
        found = []
        for top, _, files in os.walk(self.folder):
            for name in files:
                if (".partial" in name and name.endswith(".tmp")) or name.endswith(".safe") \
                        or ".tmp-" in name:
                    found.append(os.path.relpath(os.path.join(top, name), self.folder))
        return found


def request(installation, data, command):
    client = Client()
    client.send(login())
    client.read()
    started = time.monotonic()
    client.send(data)
    reply = client.read_command(command)
    client.close()
    return reply, time.monotonic() - started


def listed(installation):
    client = Client()
    client.send(list_backups())
    names = []
    while True:
        reply = client.read_command(CMD_LIST_BACKUPS_REPLY)
        if reply is None or reply[2] == 0:
            break
        name, _ = text_at(reply, 3)
        names.append(name)
        if reply[2] == 1:
            break
    client.close()
    return names


def check(installation, allowed_rows):
    """The faults found after a restart; empty when all is whole."""
    faults = []
    databases = installation.ctl("databases").stdout
    for database in ("VRN_Data", "VRN_Demo"):
        if database not in databases:
            faults.append("%s not listed" % database)
        if installation.count(database, "tblProduct") is None:
            faults.append("%s: tblProduct unreadable" % database)
    rows = installation.count(DATABASE, "tblStockIn")
    if rows not in allowed_rows:
        faults.append("%s holds %s stock rows, not one of %s" % (DATABASE, rows, allowed_rows))
    for name in listed(installation):
        if not name.endswith(".desc"):
            faults.append("listed %s" % name)
            continue
        bak = os.path.join(installation.store_folder, name[:-len(".desc")] + ".bak")
        if not os.path.isfile(bak):
            faults.append("listed %s without its .bak" % name)
        elif not installation.verifies(bak):
            faults.append("listed %s does not verify" % name)
    leftovers = installation.leftovers()
    if leftovers:
        faults.append("left behind: %s" % ", ".join(leftovers))
    return faults


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--rows", type=int, default=200000)
    arguments = parser.parse_args()
    deadline = time.monotonic() + TOTAL_TIMEOUT
    installation = Installation(arguments.bin)
    installation.make_store(arguments.rows)
    data = installation.env["VRNSQL_DATA"]
    size = sum(os.path.getsize(os.path.join(data, f)) for f in os.listdir(data))
    print("store data: %.1f MB" % (size / 1e6))

    # The reference: a backup and a restore run to their end, timed; then the live store grows
    # so that a restore can be told from no restore.
    passed = failed = 0
    try:
        if not installation.start():
            print("ledgerhub did not start")
            return 1
        base_rows = installation.count(DATABASE, "tblStockIn")
        reply, backup_seconds = request(installation, backup(BASE), CMD_BACKUP_REPLY)
        assert reply and reply[2] == 1, "reference backup failed"
        installation.ctl("exec", DATABASE, "insert into tblStockIn(ProductID, InDate, Quantity, "
                         "UnitPrice, Note) select ProductID, InDate, Quantity, UnitPrice, Note "
                         "from tblStockIn limit 1000")
        grown_rows = installation.count(DATABASE, "tblStockIn")
        reply, restore_seconds = request(installation, restore(BASE), CMD_RESTORE_REPLY)
        assert reply and reply[2] == 1, "reference restore failed"
        assert installation.count(DATABASE, "tblStockIn") == base_rows
        print("reference: backup %.2f s, restore %.2f s" % (backup_seconds, restore_seconds))
        allowed = (base_rows, grown_rows)
        rng = random.Random(int(os.environ.get("KILLTEST_SEED", "14")))

        for round_number in range(1, arguments.rounds + 1):
            if time.monotonic() > deadline:
                print("time is up after %d rounds" % (round_number - 1))
                break
            # Grow the live store again so that each restore changes something.
            if installation.count(DATABASE, "tblStockIn") == base_rows:
                installation.ctl("exec", DATABASE, "insert into tblStockIn(ProductID, InDate, "
                                 "Quantity, UnitPrice, Note) select ProductID, InDate, Quantity, "
                                 "UnitPrice, Note from tblStockIn limit 1000")
            doing_backup = round_number % 2 == 1
            reference = backup_seconds if doing_backup else restore_seconds
            delay = rng.uniform(0.0, reference * 1.2)
            client = Client()
            client.send(login())
            client.read()
            client.send(backup("kill-%d" % round_number) if doing_backup else restore(BASE))
            time.sleep(delay)
            finished = installation.server.poll() is not None
            recovered_before = len(installation.recoveries())
            installation.kill()
            client.close()
            if not installation.start():
                faults = ["ledgerhub did not start again"]
            else:
                faults = check(installation, allowed)
            verdict = "ok" if not faults else "FAILED: " + "; ".join(faults)
            found = installation.recoveries()[recovered_before:]
            if found:
                verdict += " (start-up: %s)" % found[-1].split("：")[-1]
            print("round %2d: %-7s killed after %.2f s%s: %s" % (
                round_number, "backup" if doing_backup else "restore", delay,
                " (server had ended)" if finished else "", verdict), flush=True)
            if faults:
                failed += 1
                if installation.server.poll() is not None and not installation.start():
                    break
            else:
                passed += 1
    finally:
        installation.stop()
        if failed == 0:
            shutil.rmtree(installation.folder, ignore_errors=True)
        else:
            print("kept for inspection: %s" % installation.folder)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
