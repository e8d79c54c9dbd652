#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""A stand-in for KWin's screenshot interface (org.kde.KWin.ScreenShot2) on the session bus.

    standin_kwin.py MODE

It owns org.kde.KWin and answers each CaptureWorkspace call the way MODE says:

    raw      a 64 x 48 picture, left half (10, 200, 30) and right half (200, 20, 90), as
             ARGB32_Premultiplied rows of 64 * 4 + 32 bytes (a stride wider than the row),
             written to the pipe after the reply
    rgb888   the same picture as RGB888 rows of 64 * 3 + 8 bytes, written before the reply
    short    says 64 x 48 but writes only half of its rows
    deny     answers the error KWin gives a program its desktop entry does not grant it

Every call's options are appended to $STANDIN_LOG as JSON lines. It prints "ready" once it
owns the name.
"""

import json
import os
import struct
import sys
import threading

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.kde.KWin.ScreenShot2">
    <method name="CaptureWorkspace">
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="h" name="pipe" direction="in"/>
      <arg type="a{sv}" name="results" direction="out"/>
    </method>
    <property name="Version" type="u" access="read"/>
  </interface>
</node>
"""

WIDTH, HEIGHT = 64, 48
LEFT, RIGHT = (10, 200, 30), (200, 20, 90)
mode = sys.argv[1]
log_path = os.environ.get("STANDIN_LOG")
loop = GLib.MainLoop()


def picture(bytes_per_pixel, pad):
    rows = []
    for _ in range(HEIGHT):
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = LEFT if x < WIDTH // 2 else RIGHT
            if bytes_per_pixel == 4:
                row += struct.pack("<I", 0xff000000 | r << 16 | g << 8 | b)
            else:
                row += bytes((r, g, b))
        rows.append(bytes(row) + bytes(pad))
    return rows


def write_all(fd, rows):
    try:
        for row in rows:
            os.write(fd, row)
    finally:
        os.close(fd)


def on_call(conn, sender, path, iface, method, params, invocation):
    options = params.unpack()[0]
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps({"options": options}) + "\n")
    # Taken out of the message, so that closing it ends the pipe.
    fds = invocation.get_message().get_unix_fd_list().steal_fds()
    fd = fds[params.get_child_value(1).get_handle()]
    if mode == "deny":
        os.close(fd)
        invocation.return_dbus_error("org.kde.KWin.ScreenShot2.Error.NoAuthorized",
                                     "The process is not authorized to take a screenshot")
        return
    if mode == "rgb888":
        rows, stride, fmt = picture(3, 8), WIDTH * 3 + 8, 13
    else:
        rows, stride, fmt = picture(4, 32), WIDTH * 4 + 32, 6
    if mode == "short":
        rows = rows[:HEIGHT // 2]
    results = {"type": GLib.Variant("s", "raw"), "width": GLib.Variant("u", WIDTH),
               "height": GLib.Variant("u", HEIGHT), "stride": GLib.Variant("u", stride),
               "format": GLib.Variant("u", fmt), "scale": GLib.Variant("d", 1.0)}
    if mode == "rgb888":
        # Fits in the pipe's buffer: written whole before the answer.
        write_all(fd, rows)
        invocation.return_value(GLib.Variant("(a{sv})", (results,)))
    else:
        invocation.return_value(GLib.Variant("(a{sv})", (results,)))
        threading.Thread(target=write_all, args=(fd, rows), daemon=True).start()


def on_get_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 4)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/org/kde/KWin/ScreenShot2", info, on_call, on_get_property, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.KWin", Gio.BusNameOwnerFlags.NONE, on_bus,
                 lambda conn, name: print("ready", flush=True),
                 lambda conn, name: sys.exit(f"standin_kwin: could not own {name}"))
loop.run()
