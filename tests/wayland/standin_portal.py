#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""A stand-in for the desktop portal's Screenshot interface on the session bus.

    standin_portal.py MODE [PICTURE]

It owns org.freedesktop.portal.Desktop and answers each Screenshot call the way
MODE says, on the Request path the caller predicts from its handle_token:

    new          writes a fresh copy of PICTURE (a PNG) and answers 0 with its uri
    old          answers 0 with the uri of PICTURE itself, a file older than the call
    first        like new, but sends the Response before the reply to the call
    unreadable   answers 0 with the uri of a file that holds no picture
    fifo         answers 0 with the uri of a FIFO nobody writes to
    huge         answers 0 with the uri of a PNG header of 40000 x 40000 pixels
    cancel       answers 1
    refuse       answers 2
    silent       never answers (a question nobody answers)
    chooser      answers an interactive request as new does, but only after
                 $STANDIN_CHOOSER_SECONDS (32 unless set): a user taking their time
    exit         quits 0.3 s after the reply to the call, never answering
    close        drops the Request object 0.3 s after the reply to the call,
                 never answering
    nochooser    refuses (2) what it should ask the user about (interactive), and
                 answers the rest as new does

Every call's options and every Request.Close are appended to $STANDIN_LOG as
JSON lines. It prints "ready" once it owns the name.
"""

import json
import os
import shutil
import struct
import sys
import tempfile
import zlib

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.portal.Screenshot">
    <method name="Screenshot">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""
REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>
"""

mode = sys.argv[1]
picture = sys.argv[2] if len(sys.argv) > 2 else None
log_path = os.environ.get("STANDIN_LOG")
outdir = tempfile.mkdtemp(prefix="standin-portal.")
loop = GLib.MainLoop()
request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]
count = 0
requests = {}


def log(entry):
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps(entry) + "\n")


def answer(conn, sender, handle, response, results):
    conn.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                     GLib.Variant("(ua{sv})", (response, results)))


def on_request_call(conn, sender, path, iface, method, params, invocation):
    log({"close": path})
    invocation.return_value(None)


def on_call(conn, sender, path, iface, method, params, invocation):
    global count
    count += 1
    parent, options = params.unpack()
    log({"sender": sender, "options": options})
    token = options.get("handle_token", f"t{count}")
    handle = ("/org/freedesktop/portal/desktop/request/"
              + sender[1:].replace(".", "_") + "/" + token)
    requests[handle] = conn.register_object(handle, request_info, on_request_call, None, None)

    results = {}
    response = 0
    interactive = options.get("interactive", False)
    if mode == "nochooser" and interactive:
        response = 2
    elif mode in ("new", "first", "nochooser", "chooser"):
        target = os.path.join(outdir, f"Screenshot-{count}.png")
        shutil.copyfile(picture, target)
        results["uri"] = GLib.Variant("s", "file://" + target)
        log({"uri": target})
    elif mode == "old":
        results["uri"] = GLib.Variant("s", "file://" + picture)
        log({"uri": picture})
    elif mode == "unreadable":
        target = os.path.join(outdir, f"Screenshot-{count}.png")
        with open(target, "wb") as f:
            f.write(b"no picture here")
        results["uri"] = GLib.Variant("s", "file://" + target)
        log({"uri": target})
    elif mode == "fifo":
        target = os.path.join(outdir, f"Screenshot-{count}.png")
        os.mkfifo(target)
        results["uri"] = GLib.Variant("s", "file://" + target)
        log({"uri": target})
    elif mode == "huge":
        # A PNG that says it is 40000 x 40000 pixels, with a first row of its data only.
        target = os.path.join(outdir, f"Screenshot-{count}.png")

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data)))

        with open(target, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", 40000, 40000, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(bytes(1 + 3 * 40000)))
                    + chunk(b"IEND", b""))
        results["uri"] = GLib.Variant("s", "file://" + target)
        log({"uri": target})
    elif mode == "cancel":
        response = 1
    elif mode == "refuse":
        response = 2

    if mode == "first":
        answer(conn, sender, handle, response, results)
        invocation.return_value(GLib.Variant("(o)", (handle,)))
    elif mode == "chooser":
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        seconds = float(os.environ.get("STANDIN_CHOOSER_SECONDS", "32"))
        GLib.timeout_add(int(seconds * 1000),
                         lambda: answer(conn, sender, handle, response, results) and False)
    elif mode == "exit":
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        conn.flush_sync(None)
        GLib.timeout_add(300, lambda: os._exit(0))
    elif mode == "close":
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        GLib.timeout_add(300, lambda: conn.unregister_object(requests[handle]) and False)
    elif mode != "silent":
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        GLib.timeout_add(20, lambda: answer(conn, sender, handle, response, results) and False)
    else:
        invocation.return_value(GLib.Variant("(o)", (handle,)))


def on_get_property(conn, sender, path, iface, name):
    return GLib.Variant("u", 1)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    conn.register_object("/org/freedesktop/portal/desktop", info, on_call, on_get_property, None)


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    sys.exit(f"standin_portal: could not own {name}")


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
try:
    loop.run()
finally:
    shutil.rmtree(outdir, ignore_errors=True)
