#!/usr/bin/env bash
# Screenshots of the console under a virtual display: the panel with three clients online, a
# hovered row, the kick button and a pressed button. Usage: tools/ui_screenshots.sh BUILD OUT
# (BUILD is a build folder with bin/, OUT a folder for the PNG files). Needs xvfb, xdotool,
# x11-apps and imagemagick, which it installs when missing.
source "$(dirname "$0")/../scripts/lib.sh"
ensure_packages xvfb xauth xdotool x11-apps imagemagick python3
BUILD=$(cd "$1" && pwd)
OUT=$(mkdir -p "$2" && cd "$2" && pwd)
WORK=$(mktemp -d)
trap 'kill "$LEDGERHUB" "$XVFB" 2>/dev/null || true; rm -rf "$WORK"' EXIT

# A separate installation with its own data, so nothing of the build folder changes.
cp -r "$BUILD/bin" "$WORK/bin"
export VRNSQL_DATA="$WORK/data" XDG_RUNTIME_DIR="$WORK" ASAN_OPTIONS=detect_leaks=0
"$WORK/bin/providerctl" init >/dev/null

export DISPLAY=:57
Xvfb "$DISPLAY" -screen 0 800x600x24 -nolisten tcp &
XVFB=$!
sleep 1
"$WORK/bin/ledgerhub" &
LEDGERHUB=$!
sleep 4

# Three store clients log in and stay connected (the console drops them after 30 idle seconds).
python3 - <<'PY' &
import socket, struct, time
def slot(text, units):
    data = text.encode('utf-16-le')[:units * 2]
    return data + b'\0' * (units * 2 - len(data))
conns = []
for op, mode, pc, inst in [('张敏', '收银', 'POS-01', 0), ('李强', '后台', 'OFFICE', 2),
                           ('王芳', '收银', 'POS-02', 0)]:
    body = slot(op, 16) + slot(mode, 10) + slot(pc, 32) + struct.pack('<i', inst)
    s = socket.create_connection(('127.0.0.1', 15879))
    s.sendall(struct.pack('<HH', 2 + len(body) // 2, 1) + body)
    conns.append(s)
time.sleep(25)
PY
sleep 2

CONVERT=${CONVERT:-/usr/bin/convert}
shot() { xwd -root -silent | "$CONVERT" xwd:- -crop 640x443+0+0 "$OUT/$1.png"; }
shot panel
xdotool mousemove 300 237; sleep 0.5; shot hovered-row
xdotool mousemove 600 237; sleep 0.5; shot hovered-kick
xdotool mousemove 455 100 mousedown 1; sleep 0.5; shot pressed-copy
xdotool mouseup 1
kill -TERM "$LEDGERHUB"
wait "$LEDGERHUB" || true
