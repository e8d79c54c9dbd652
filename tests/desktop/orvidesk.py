# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
"""Drives the real program in a desktop test, like a person would.

Runs inside `run-in-session`, which gives each test process its own X server,
window manager, session and accessibility buses. Widgets are found by role and
name in the accessibility tree (pyatspi); input is real (xdotool); screenshots
come from the X server (PIL).

    import orvidesk

    class MainDialog(orvidesk.DesktopTestCase):
        def test_exit(self):
            app = self.start_app()
            dlg = app.window("Velmira Screen Capture")
            dlg.find("push button", "Exit").press()
            self.assertEqual(app.wait(), 0)

    if __name__ == "__main__":
        orvidesk.main()

pyatspi stays on the first session bus it meets, so one test process drives
one desktop; the wrapper gives each test its own.
"""

import atexit
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import gi

gi.require_version("Atspi", "2.0")
import pyatspi  # noqa: E402
from gi.repository import GLib  # noqa: E402

# pyatspi calls Atspi's older names; the warnings would bury the test output.
warnings.filterwarnings("ignore", category=DeprecationWarning, module=r"pyatspi(\.|$)")

DEFAULT_TIMEOUT = float(os.environ.get("ORVIDESK_TIMEOUT", "10"))
PRESS_ACTIONS = ("press", "click", "activate", "toggle", "jump")

_started_apps = []


class Timeout(AssertionError):
    """A wait ran out; a test failure, not an error of the harness."""


# ---- waiting ---------------------------------------------------------------


def wait_for(predicate, timeout=DEFAULT_TIMEOUT, interval=0.05, message=None):
    """Calls `predicate` until it returns a true value and returns that value.

    An accessibility call that fails on the way (the program is busy, a widget
    went away) counts as "not yet"; the last such error is in the message of
    the Timeout raised when `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except (GLib.Error, LookupError) as e:
            last_error = e
        if time.monotonic() >= deadline:
            what = message or getattr(predicate, "__name__", "a condition")
            detail = f" (last error: {last_error})" if last_error else ""
            raise Timeout(f"timed out after {timeout:g} s waiting for {what}{detail}")
        time.sleep(interval)


def _matches(pattern, value):
    if pattern is None:
        return True
    if isinstance(pattern, re.Pattern):
        return pattern.search(value or "") is not None
    if callable(pattern):
        return bool(pattern(value))
    return value == pattern


# ---- widgets ---------------------------------------------------------------


class Widget:
    """One node of the accessibility tree: a window, button, label, edit..."""

    def __init__(self, acc):
        self.acc = acc

    def __repr__(self):
        try:
            return f"<{self.role} {self.name!r} at {self.extents}>"
        except GLib.Error:
            return "<widget gone>"

    def __eq__(self, other):
        return isinstance(other, Widget) and self.acc == other.acc

    def __hash__(self):
        return hash(self.acc)

    def refresh(self):
        """Drops cached properties so the next read asks the program."""
        try:
            self.acc.clear_cache()
        except GLib.Error:
            pass
        return self

    # properties, always read fresh
    @property
    def name(self):
        self.refresh()
        return self.acc.name or ""

    @property
    def role(self):
        return self.acc.getRoleName()

    @property
    def description(self):
        self.refresh()
        return self.acc.description or ""

    @property
    def states(self):
        """The state names, e.g. {"enabled", "focused", "showing"}."""
        self.refresh()
        return {pyatspi.stateToString(s) for s in self.acc.getState().getStates()}

    def has_state(self, state):
        self.refresh()
        return self.acc.getState().contains(state)

    @property
    def enabled(self):
        return self.has_state(pyatspi.STATE_ENABLED)

    @property
    def focused(self):
        return self.has_state(pyatspi.STATE_FOCUSED)

    @property
    def checked(self):
        return self.has_state(pyatspi.STATE_CHECKED)

    @property
    def showing(self):
        return self.has_state(pyatspi.STATE_SHOWING)

    @property
    def active(self):
        return self.has_state(pyatspi.STATE_ACTIVE)

    @property
    def extents(self):
        """(x, y, width, height) on the screen."""
        e = self.acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)

    @property
    def center(self):
        x, y, w, h = self.extents
        return (x + w // 2, y + h // 2)

    def to_screen(self, x, y):
        """Screen point of the widget-relative point (x, y)."""
        ex, ey, _, _ = self.extents
        return (ex + x, ey + y)

    @property
    def children(self):
        self.refresh()
        return [Widget(c) for c in self.acc if c is not None]

    @property
    def parent(self):
        p = self.acc.parent
        return Widget(p) if p is not None else None

    @property
    def actions(self):
        try:
            action = self.acc.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    # text
    @property
    def text(self):
        """The text of an edit or label. A password edit exposes none."""
        self.refresh()
        try:
            t = self.acc.queryText()
        except NotImplementedError:
            return self.acc.name or ""
        return t.getText(0, -1)

    def set_text(self, text):
        """Replaces an edit's contents through EditableText (no key events)."""
        try:
            edit = self.acc.queryEditableText()
        except NotImplementedError:
            raise AssertionError(f"{self!r} is not an editable text") from None
        if not edit.setTextContents(text):
            raise AssertionError(f"{self!r} refused the text {text!r}")

    # acting on it
    def do_action(self, *names):
        """Runs the first of the accessible actions called one of `names`."""
        action = self.acc.queryAction()
        wanted = [n.lower() for n in names]
        found = {action.getName(i).lower(): i for i in range(action.nActions)}
        for n in wanted:
            if n in found:
                try:
                    action.doAction(found[n])
                except GLib.Error as e:
                    # An action that opens a modal dialog may answer late;
                    # it has been delivered all the same.
                    if "timeout" not in str(e).lower() and "noreply" not in str(e).lower():
                        raise
                return
        raise AssertionError(f"{self!r} has none of the actions {names}: {list(found)}")

    def press(self):
        """Presses a button (or toggles a check box) through AT-SPI."""
        self.do_action(*PRESS_ACTIONS)

    def click(self, button=1, x=None, y=None, repeat=1):
        """A real mouse click at the widget's centre (or at (x, y) within it)."""
        if x is None:
            px, py = self.center
        else:
            px, py = self.to_screen(x, y)
        click_at(px, py, button=button, repeat=repeat)

    def focus(self):
        """Gives the widget the keyboard focus through AT-SPI."""
        if not self.acc.queryComponent().grabFocus():
            raise AssertionError(f"{self!r} did not take the focus")
        wait_for(lambda: self.focused, message=f"{self!r} to be focused")

    def type(self, text, clear=False):
        """Focuses the widget with a real click and types `text` with real keys."""
        self.click()
        wait_for(lambda: self.focused, message=f"{self!r} to be focused")
        if clear:
            key("ctrl+a", "BackSpace")
        type_text(text)

    # waiting
    def wait(self, predicate, timeout=DEFAULT_TIMEOUT, message=None):
        """Waits until predicate(widget) holds; returns the widget."""
        wait_for(lambda: predicate(self), timeout,
                 message=message or f"a condition on {self!r}")
        return self

    def wait_enabled(self, enabled=True, timeout=DEFAULT_TIMEOUT):
        return self.wait(lambda w: w.enabled == enabled, timeout,
                         f"{self!r} to be {'enabled' if enabled else 'disabled'}")

    def wait_text(self, expected, timeout=DEFAULT_TIMEOUT):
        """Waits until the text matches (string, regex or callable)."""
        self.wait(lambda w: _matches(expected, w.text), timeout,
                  f"{self!r} to read {expected!r}")
        return self.text

    # searching
    def find_all(self, role=None, name=None, showing_only=False):
        """Every widget below this one with the role and name, tree order."""
        found = []
        stack = [self.acc]
        while stack:
            node = stack.pop()
            try:
                node.clear_cache()
                kids = [c for c in node if c is not None]
            except GLib.Error:
                continue
            for child in kids:
                try:
                    if (_matches(role, child.getRoleName())
                            and _matches(name, child.name or "")
                            and (not showing_only
                                 or child.getState().contains(pyatspi.STATE_SHOWING))):
                        found.append(Widget(child))
                except GLib.Error:
                    continue
            stack.extend(reversed(kids))
        return found

    def find(self, role=None, name=None, timeout=DEFAULT_TIMEOUT, showing_only=False):
        """The first widget below this one with the role and name, waiting
        up to `timeout` seconds for it to appear."""
        def first():
            hits = self.find_all(role, name, showing_only)
            return hits[0] if hits else None
        return wait_for(first, timeout, message=f"{role or 'widget'} {name!r} in {self!r}")

    def button(self, name, timeout=DEFAULT_TIMEOUT):
        return self.find("push button", name, timeout)

    def label_texts(self):
        return [w.text for w in self.find_all("label") if w.text]

    def dump(self):
        return dump_tree(self)


# ---- the program -----------------------------------------------------------


def desktop():
    return Widget(pyatspi.Registry.getDesktop(0))


def _applications():
    d = pyatspi.Registry.getDesktop(0)
    d.clear_cache()
    return [a for a in d if a is not None]


class App:
    """The program under test, started as a child process."""

    def __init__(self, process, name, linkdir=None):
        self.process = process
        self.name = name
        self._linkdir = linkdir
        self._acc = None

    @classmethod
    def start(cls, args=(), env_extra=None, argv0=None, binary=None, cwd=None, **popen_kw):
        """Starts the binary (ORVICAP_BINARY unless `binary` is given) with
        accessibility on. `argv0` runs it under another executable name,
        through a symlink, since the profile is named after the executable.
        In `env_extra`, a value of None removes the variable. Other keywords
        go to subprocess.Popen (stdout=..., stderr=...)."""
        binary = os.path.abspath(binary or os.environ["ORVICAP_BINARY"])
        exe = binary
        linkdir = None
        if argv0:
            linkdir = tempfile.mkdtemp(prefix="orvidesk-argv0.")
            exe = os.path.join(linkdir, argv0)
            os.symlink(binary, exe)
        env = dict(os.environ)
        env.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
        env.setdefault("QT_ACCESSIBILITY", "1")
        for k, v in (env_extra or {}).items():
            if v is None:
                env.pop(k, None)
            else:
                env[k] = v
        proc = subprocess.Popen([exe, *args], env=env, cwd=cwd, **popen_kw)
        app = cls(proc, os.path.basename(exe), linkdir)
        _started_apps.append(app)
        return app

    def __repr__(self):
        return f"<App {self.name} pid {self.pid}>"

    @property
    def pid(self):
        return self.process.pid

    @property
    def running(self):
        return self.process.poll() is None

    @property
    def returncode(self):
        return self.process.poll()

    def accessible(self, timeout=DEFAULT_TIMEOUT):
        """The program's node in the accessibility tree, once it is there."""
        def lookup():
            if not self.running:
                raise AssertionError(f"{self!r} exited with status {self.returncode} "
                                     "before it appeared in the accessibility tree")
            for a in _applications():
                try:
                    if a.get_process_id() == self.pid:
                        return a
                except GLib.Error:
                    continue
            return None
        if self._acc is None:
            self._acc = Widget(wait_for(lookup, timeout,
                                        message=f"{self!r} in the accessibility tree"))
        return self._acc

    def windows(self):
        return self.accessible().children

    def window(self, name=None, role=None, timeout=DEFAULT_TIMEOUT, showing=True):
        """A top-level window of the program by title (and role), waiting for
        it to appear and, unless showing=False, to be on screen."""
        def lookup():
            for w in self.accessible(timeout).children:
                if (_matches(role, w.role) and _matches(name, w.name)
                        and (not showing or w.showing)):
                    return w
            return None
        return wait_for(lookup, timeout, message=f"window {name!r} of {self!r}")

    def find(self, role=None, name=None, timeout=DEFAULT_TIMEOUT, showing_only=True):
        """A widget in any of the program's windows."""
        return self.accessible(timeout).find(role, name, timeout, showing_only)

    def message_box(self, timeout=DEFAULT_TIMEOUT, title=None):
        """The open message box: an alert, or a dialog holding only labels and
        buttons, newest first."""
        def lookup():
            for w in reversed(self.accessible(timeout).children):
                if not w.showing or not _matches(title, w.name):
                    continue
                if w.role == "alert":
                    return w
                if w.role == "dialog":
                    kinds = {c.role for c in w.find_all()}
                    if "push button" in kinds and "label" in kinds and not kinds & {
                            "text", "password text", "check box", "panel"}:
                        return w
            return None
        return wait_for(lookup, timeout, message=f"a message box of {self!r}")

    def message_box_text(self, timeout=DEFAULT_TIMEOUT, title=None):
        return message_box_text(self, timeout, title)

    def wait(self, timeout=DEFAULT_TIMEOUT):
        """Waits for the program to end and returns its exit status
        (negative: the signal that ended it)."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"{self!r} still running after {timeout:g} s") from None

    def close(self, timeout=5):
        """Ends the program if it still runs: SIGTERM, then SIGKILL."""
        if self.running:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.kill()
        if self._linkdir:
            for f in os.listdir(self._linkdir):
                os.unlink(os.path.join(self._linkdir, f))
            os.rmdir(self._linkdir)
            self._linkdir = None
        return self.returncode

    def kill(self):
        if self.running:
            self.process.kill()
        self.process.wait()

    def dump(self):
        return dump_tree(self.accessible())


def message_box_text(app=None, timeout=DEFAULT_TIMEOUT, title=None):
    """The text of the open message box (its labels, joined by newlines)."""
    if app is None:
        def box():
            for a in _applications():
                try:
                    for w in Widget(a).children:
                        if w.role == "alert" and w.showing and _matches(title, w.name):
                            return w
                except GLib.Error:
                    continue
            return None
        widget = wait_for(box, timeout, message="a message box")
    else:
        widget = app.message_box(timeout, title)
    return "\n".join(widget.label_texts())


def window(name, role=None, timeout=DEFAULT_TIMEOUT):
    """A top-level window of any program by title."""
    def lookup():
        for a in _applications():
            try:
                for w in Widget(a).children:
                    if _matches(name, w.name) and _matches(role, w.role) and w.showing:
                        return w
            except GLib.Error:
                continue
        return None
    return wait_for(lookup, timeout, message=f"window {name!r}")


def dump_tree(node=None, max_depth=30):
    """The tree below `node` (default: the whole desktop) as indented text:
    role, name, states that matter and screen extents."""
    node = node or desktop()
    lines = []
    shown = ("enabled", "focused", "checked", "showing", "active")

    def walk(acc, depth):
        try:
            acc.clear_cache()
            w = Widget(acc)
            states = ",".join(s for s in shown if s in w.states)
            try:
                ext = w.extents
            except (NotImplementedError, GLib.Error):
                ext = ""
            lines.append(f"{'  ' * depth}{w.role} {acc.name or ''!r} [{states}] {ext}")
            if depth < max_depth:
                for child in acc:
                    if child is not None:
                        walk(child, depth + 1)
        except GLib.Error as e:
            lines.append(f"{'  ' * depth}<error: {e}>")

    walk(node.acc if isinstance(node, Widget) else node.accessible().acc
         if isinstance(node, App) else node, 0)
    return "\n".join(lines)


# ---- real input ------------------------------------------------------------


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def type_text(text, delay_ms=20):
    """Types `text` into the focused window with real key events; letters
    such as "é" come from the session's altgr-intl layout."""
    xdotool("type", "--delay", delay_ms, "--", text)


def key(*keys, delay_ms=30):
    """Presses key combinations, e.g. key("alt+space"), key("Escape")."""
    xdotool("key", "--delay", delay_ms, "--", *keys)


# No "mousemove --sync": it waits for a motion event, and there is none when
# the pointer is already there. The X server handles one client's XTEST
# events in order, so the press lands where the move went all the same.


def mouse_move(x, y):
    xdotool("mousemove", x, y)


def click_at(x, y, button=1, repeat=1):
    xdotool("mousemove", x, y, "click", "--repeat", repeat, button)


def drag_path(points, button=1, step_delay=0.01):
    """Presses at the first point, moves through the others, releases at the
    last, as one gesture."""
    points = [(int(x), int(y)) for x, y in points]
    args = ["mousemove", *points[0], "sleep", step_delay, "mousedown", button]
    for x, y in points[1:]:
        args += ["sleep", step_delay, "mousemove", x, y]
    args += ["sleep", step_delay, "mouseup", button]
    xdotool(*args)


def drag(start, end, steps=10, button=1, step_delay=0.01):
    """Drags from one screen point to another in `steps` moves."""
    (x0, y0), (x1, y1) = start, end
    steps = max(1, steps)
    drag_path([(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps)
               for i in range(steps + 1)], button, step_delay)


def active_window():
    """(X window id, title) of the window the window manager made active; (0, "") while there
    is none, as between one window going and the next being activated."""
    def run(*args):
        return subprocess.run(["xdotool", *args], check=True, capture_output=True,
                              text=True).stdout.strip()
    try:
        wid = run("getactivewindow")
        return int(wid), run("getwindowname", wid)
    except subprocess.CalledProcessError:
        return 0, ""


def active_window_title():
    return active_window()[1]


def outbox_dir():
    """Where the program keeps the reports that did not reach the server."""
    state = os.environ.get("XDG_STATE_HOME")
    if not state or not os.path.isabs(state):
        state = os.path.join(os.environ["HOME"], ".local", "state")
    return os.path.join(state, "orvicap", "outbox")


def clear_outbox():
    """Tests that share a HOME start with nothing waiting: the program would offer it."""
    import shutil
    shutil.rmtree(outbox_dir(), ignore_errors=True)


# ---- screenshots -----------------------------------------------------------


def grab_screen():
    """The whole screen as a PIL image."""
    from PIL import ImageGrab
    return ImageGrab.grab(xdisplay=os.environ.get("DISPLAY"))


def output_dir():
    path = os.environ.get("ORVICAP_TEST_OUTPUT") or os.path.join(
        tempfile.gettempdir(), "orvidesk-output")
    os.makedirs(path, exist_ok=True)
    return path


def screenshot(name="screen"):
    """Saves the screen as <name>.png in ORVICAP_TEST_OUTPUT; returns the path."""
    safe = re.sub(r"[^A-Za-z0-9._-]+", "_", name)
    path = os.path.join(output_dir(), safe + ".png")
    grab_screen().save(path)
    return path


# ---- unittest glue ---------------------------------------------------------


class DesktopTestCase(unittest.TestCase):
    """Closes the programs a test started and, when the test fails, saves a
    screenshot and the accessibility tree to ORVICAP_TEST_OUTPUT first.
    Subclasses that override tearDown call super().tearDown()."""

    def start_app(self, *args, **kw):
        """App.start, with the program closed when the test ends."""
        app = App.start(*args, **kw)
        self.addCleanup(app.close)
        # Cleanups run last-in first-out: the evidence of a failure in setUp
        # (where tearDown does not run) is taken while the program still shows.
        self.addCleanup(self._save_evidence_if_failed)
        return app

    def _failed(self):
        # The result already holds the test method's failure when tearDown
        # runs; sub-tests are recorded under their parent test.
        result = getattr(getattr(self, "_outcome", None), "result", None)
        if result is None:
            return False
        return any(getattr(t, "test_case", t) is self
                   for t, _ in list(result.failures) + list(result.errors))

    def _save_evidence_if_failed(self):
        if self._failed() and not getattr(self, "_evidence_saved", False):
            self._evidence_saved = True
            save_failure_evidence(self.id())

    def tearDown(self):
        self._save_evidence_if_failed()
        super().tearDown()


def save_failure_evidence(name):
    """Screenshot and accessibility tree, for a test that failed."""
    try:
        path = screenshot(name)
        print(f"orvidesk: screenshot of the failure: {path}", file=sys.stderr)
    except Exception as e:  # the evidence must not hide the failure itself
        print(f"orvidesk: no screenshot: {e}", file=sys.stderr)
    try:
        tree = os.path.join(output_dir(), re.sub(r"[^A-Za-z0-9._-]+", "_", name) + ".tree.txt")
        with open(tree, "w") as f:
            f.write(dump_tree())
    except Exception as e:
        print(f"orvidesk: no tree dump: {e}", file=sys.stderr)


def run_test(fn, name=None):
    """Runs fn() outside unittest; on an exception saves the evidence and
    re-raises."""
    try:
        return fn()
    except BaseException:
        save_failure_evidence(name or getattr(fn, "__name__", "test"))
        raise


def main():
    """unittest.main for a desktop test script; exits non-zero on failure."""
    missing = [v for v in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS") if not os.environ.get(v)]
    if missing:
        sys.exit(f"orvidesk: {', '.join(missing)} not set: run this under "
                 "tests/desktop/run-in-session")
    unittest.main(verbosity=2)


@atexit.register
def _close_all():
    for app in _started_apps:
        try:
            app.close(timeout=2)
        except Exception:
            pass
