"""The probe window as an assistive tool sees it over AT-SPI.

Run inside a private session bus under Xvfb:
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" dbus-run-session -- /usr/bin/python3 atspi_client_test.py PROBE
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

import pyatspi
from gi.repository import Atspi, Gio, GLib

from atspi_support import find_id, pump, states, wait_for

PROBE = sys.argv.pop(1)
APP_NAME = "A11y Probe"


def find_name(root, role, name):
    root.clear_cache()
    return pyatspi.findDescendant(root, lambda a: a.getRoleName() == role and a.name == name)


def action_index(acc, name):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    assert name in names, f"{acc.name} offers {names}, not {name}"
    return names.index(name)


def do_action(acc, name):
    return acc.queryAction().doAction(action_index(acc, name))


class Probe:
    """The probe window, started for one test and stopped after it."""

    def __init__(self, env=None):
        self.proc = subprocess.Popen([PROBE], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                     env=env if env is not None else os.environ.copy())
        line = self.proc.stdout.readline().strip()
        assert line == "ready", f"probe said {line!r}; stderr: {self.proc.stderr.read()}"

    def window(self):
        def found():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == APP_NAME and app.childCount == 1:
                    return app.getChildAtIndex(0)
            return None
        return wait_for(found, "the probe on the accessibility bus")

    def stop(self):
        """SIGTERM closes the window as the window manager would; returns (status, stderr)."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, err


class EventLog:
    def __init__(self, *types):
        self.events = []
        self.types = types
        self.listener = self.events.append  # the same object must deregister
        pyatspi.Registry.registerEventListener(self.listener, *types)
        pump(0.5)  # the application hears of the new listeners through the registry

    def close(self):
        pyatspi.Registry.deregisterEventListener(self.listener, *self.types)

    def wait(self, pred, what):
        return wait_for(lambda: next((e for e in self.events if pred(e)), None), what)


def attr_id(acc):
    return acc.get_attributes().get("id")


class TreeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Probe()
        cls.win = cls.probe.window()

    @classmethod
    def tearDownClass(cls):
        status, err = cls.probe.stop()
        assert status == 0, f"probe exited with {status}: {err}"

    def test_roles_names_ids(self):
        cases = [
            ("probe.window", "frame", "A11y Probe"),
            ("probe.nav", "landmark", "Navigator"),
            ("probe.list", "list", "Items"),
            ("probe.item:2", "list item", "Item 2"),
            ("probe.disabled", "push button", "Disabled thing"),
            ("probe.name", "entry", "Name"),
            ("probe.secret", "password text", "Password"),
            ("probe.divider", "separator", "Query editor height"),
            ("probe.grid", "table", "Big grid"),
            ("probe.status", "status bar", "Ready"),
        ]
        for node_id, role, name in cases:
            with self.subTest(node_id):
                acc = find_id(self.win, node_id)
                self.assertIsNotNone(acc)
                self.assertEqual(acc.getRoleName(), role)
                self.assertEqual(acc.name, name)
                self.assertEqual(acc.get_accessible_id(), node_id)
        self.assertEqual(self.win.description, "Accessibility test window")
        self.assertEqual(self.win.parent.getRoleName(), "application")
        items = find_id(self.win, "probe.list")
        self.assertEqual([items.getChildAtIndex(i).name for i in range(items.childCount)], ["Item 1", "Item 2", "Item 3"])
        self.assertEqual(items.getChildAtIndex(1).getIndexInParent(), 1)
        self.assertEqual(items.getChildAtIndex(1).parent.name, "Items")

    def test_odd_labels_and_ids(self):
        bad = find_id(self.win, "probe.bad-utf8")
        self.assertEqual(bad.name, "bad \ufffd\ufffd label")
        # A NUL inside an id is spelt as the JSON dump spells it.
        self.assertIsNotNone(find_id(self.win, "probe.table:main\\u0000items"))

    def test_states(self):
        cases = [
            ("probe.item:1", {"selected", "selectable", "focusable", "enabled", "sensitive", "showing", "visible"}, set()),
            ("probe.item:2", {"selectable", "focusable"}, {"selected", "focused"}),
            ("probe.disabled", {"showing", "visible"}, {"enabled", "sensitive"}),
            ("probe.name", {"editable", "single line", "focusable"}, {"multi line"}),
        ]
        for node_id, present, absent in cases:
            with self.subTest(node_id):
                got = states(find_id(self.win, node_id))
                self.assertLessEqual(present, got)
                self.assertFalse(absent & got)
        self.assertIn("multi line", states(find_name(self.win, "text", "SQL query")))

    def test_extents_follow_the_window(self):
        item = find_id(self.win, "probe.item:1")
        frame = self.win.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        on_screen = item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        in_window = item.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        self.assertEqual((in_window.x, in_window.y, in_window.width, in_window.height), (8, 70, 184, 26))
        self.assertEqual((on_screen.x - frame.x, on_screen.y - frame.y), (8, 70))
        self.assertEqual((frame.width, frame.height), (640, 480))
        hit = self.win.queryComponent().getAccessibleAtPoint(on_screen.x + 5, on_screen.y + 5, pyatspi.DESKTOP_COORDS)
        self.assertEqual(attr_id(hit), "probe.item:1")

    def test_text(self):
        name = find_id(self.win, "probe.name").queryText()
        self.assertEqual(name.getText(0, -1), "Ada Lovelace")
        self.assertEqual(name.characterCount, 12)
        self.assertEqual(name.caretOffset, 8)
        self.assertEqual(name.getNSelections(), 1)
        self.assertEqual(tuple(name.getSelection(0)), (3, 8))
        word = Atspi.Text.get_string_at_offset(find_id(self.win, "probe.name"), 5, Atspi.TextGranularity.WORD)
        self.assertEqual((word.content, word.start_offset, word.end_offset), ("Lovelace", 4, 12))

        editor = find_name(self.win, "text", "SQL query")
        cases = [
            (Atspi.TextGranularity.CHAR, 2, ("L", 2, 3)),
            (Atspi.TextGranularity.WORD, 0, ("SELECT ", 0, 7)),
            (Atspi.TextGranularity.LINE, 3, ("SELECT name\n", 0, 12)),
            (Atspi.TextGranularity.LINE, 14, ("FROM tracks;", 12, 24)),
        ]
        for granularity, offset, want in cases:
            with self.subTest(granularity=granularity, offset=offset):
                got = Atspi.Text.get_string_at_offset(editor, offset, granularity)
                self.assertEqual((got.content, got.start_offset, got.end_offset), want)
        self.assertEqual(editor.queryText().caretOffset, 7)

    def test_password_text_is_never_readable(self):
        secret = find_id(self.win, "probe.secret")
        text = secret.queryText()
        self.assertEqual(text.getText(0, -1), "")
        self.assertEqual(text.characterCount, 0)
        self.assertEqual(text.getNSelections(), 0)
        self.assertEqual(Atspi.Text.get_string_at_offset(secret, 0, Atspi.TextGranularity.LINE).content, "")
        readable = [secret.name, secret.description, *secret.get_attributes().values()]
        self.assertFalse(any("hunter2" in s for s in readable), readable)
        with self.assertRaises(NotImplementedError):
            secret.queryValue()

    def test_value(self):
        divider = find_id(self.win, "probe.divider")
        self.assertEqual(divider.queryValue().currentValue, 240.0)
        self.assertEqual(divider.get_attributes().get("valuetext"), "Automatic, 240 pixels")
        with self.assertRaises(NotImplementedError):
            find_id(self.win, "probe.status").queryValue()

    def test_actions(self):
        add = find_name(self.win, "push button", "Add item")
        self.assertEqual(add.queryAction().getDescription(action_index(add, "activate")), "probe.add")
        self.assertEqual(
            [find_id(self.win, "probe.item:2").queryAction().getName(i) for i in range(2)], ["activate", "focus"])


class ScaleTest(unittest.TestCase):
    def test_extents_follow_the_scale(self):
        probe = Probe({**os.environ, "VORN_UI_SCALE": "2"})
        try:
            win = probe.window()
            ext = find_id(win, "probe.item:1").queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            self.assertEqual((ext.x, ext.y, ext.width, ext.height), (16, 140, 368, 52))
        finally:
            status, err = probe.stop()
            self.assertEqual(status, 0, err)


class ChangeTest(unittest.TestCase):
    """Each test changes the probe, so each gets a fresh one."""

    def setUp(self):
        self.probe = Probe()
        self.win = self.probe.window()
        self.log = EventLog("object:state-changed:focused", "focus:", "object:children-changed",
                            "object:text-changed", "object:text-caret-moved", "object:property-change:accessible-name",
                            "object:state-changed:selected")

    def tearDown(self):
        self.log.close()
        status, err = self.probe.stop()
        self.assertEqual(status, 0, err)

    def test_focus_moves_with_events(self):
        item = find_id(self.win, "probe.item:2")
        self.assertTrue(do_action(item, "focus"))
        self.log.wait(lambda e: e.type == "object:state-changed:focused" and e.detail1 == 1 and attr_id(e.source) ==
                      "probe.item:2", "state-changed:focused")
        self.log.wait(lambda e: e.type.startswith("focus") and attr_id(e.source) == "probe.item:2", "focus:")
        self.assertIn("focused", states(item))

        # Focus through the component interface; the old holder reports the loss.
        name = find_id(self.win, "probe.name")
        self.assertTrue(name.queryComponent().grabFocus())
        self.log.wait(lambda e: e.type == "object:state-changed:focused" and e.detail1 == 0 and attr_id(e.source) ==
                      "probe.item:2", "focus leaving item 2")
        self.log.wait(lambda e: e.type == "object:state-changed:focused" and e.detail1 == 1 and attr_id(e.source) ==
                      "probe.name", "focus reaching the name field")

    def test_action_effect_and_children_changed(self):
        self.assertTrue(do_action(find_name(self.win, "push button", "Add item"), "activate"))
        self.log.wait(lambda e: e.type == "object:children-changed:add" and attr_id(e.source) == "probe.list",
                      "children-changed:add on the list")
        self.assertEqual(find_id(self.win, "probe.item:4").name, "Item 4")
        self.log.wait(lambda e: e.type == "object:property-change:accessible-name" and attr_id(e.source) ==
                      "probe.status", "the status's new name")
        self.assertEqual(find_id(self.win, "probe.status").name, "Added item 4")

        item = find_id(self.win, "probe.item:3")
        self.assertTrue(do_action(item, "activate"))
        self.log.wait(lambda e: e.type == "object:state-changed:selected" and e.detail1 == 1 and attr_id(e.source) ==
                      "probe.item:3", "item 3 selected")

    def test_disabled_control_does_not_act(self):
        do_action(find_id(self.win, "probe.disabled"), "activate")  # the same action as "Add item"
        pump(0.5)
        self.assertEqual(find_id(self.win, "probe.list").childCount, 3)
        self.assertEqual(find_id(self.win, "probe.status").name, "Ready")

    def test_text_changed_and_caret_moved(self):
        editor = find_name(self.win, "text", "SQL query")
        self.assertTrue(do_action(find_name(self.win, "push button", "Type into the editor"), "activate"))
        inserted = self.log.wait(lambda e: e.type == "object:text-changed:insert", "text-changed:insert")
        self.assertEqual((inserted.detail1, inserted.detail2, inserted.any_data), (24, 8, " LIMIT 5"))
        moved = self.log.wait(lambda e: e.type == "object:text-caret-moved", "text-caret-moved")
        self.assertEqual(moved.detail1, 32)
        editor.clear_cache()
        self.assertEqual(editor.queryText().getText(0, -1), "SELECT name\nFROM tracks; LIMIT 5")

    def test_vanished_node_answers_fail_cleanly(self):
        held = find_id(self.win, "probe.item:3")
        self.assertTrue(do_action(find_name(self.win, "push button", "Remove last item"), "activate"))
        self.log.wait(lambda e: e.type == "object:children-changed:remove" and attr_id(e.source) == "probe.list",
                      "children-changed:remove on the list")
        held.clear_cache()
        # Either the object is gone from the bus (an error) or it says it is defunct and does nothing.
        try:
            self.assertIn("defunct", states(held))
            self.assertEqual((held.name, held.childCount, held.get_attributes()), ("", 0, {}))
            self.assertEqual(held.queryAction().nActions, 0)
        except GLib.Error:
            pass
        # The window still answers.
        self.assertEqual(find_id(self.win, "probe.list").childCount, 2)

    def test_ten_thousand_nodes(self):
        self.assertTrue(do_action(find_name(self.win, "push button", "Grow"), "activate"))
        grid = find_id(self.win, "probe.grid")
        wait_for(lambda: grid.clear_cache() or grid.childCount == 1000, "the grid's rows")
        last = grid.getChildAtIndex(999).getChildAtIndex(8)
        self.assertEqual((attr_id(last), last.name), ("probe.cell:999:8", "cell 999,8"))
        # Smaller again: the removed cells go, the rest of the window still answers.
        self.assertTrue(do_action(find_name(self.win, "push button", "Grow"), "activate"))
        wait_for(lambda: grid.clear_cache() or grid.childCount == 0, "the grid emptied")
        self.assertEqual(find_id(self.win, "probe.status").name, "Ready")


def a11y_bus_daemon():
    """The accessibility bus's daemon, a child of the launcher this session bus started."""
    session = Gio.bus_get_sync(Gio.BusType.SESSION)
    reply = session.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetConnectionUnixProcessID", GLib.Variant("(s)", ("org.a11y.Bus",)), None,
                              Gio.DBusCallFlags.NONE, 5000)
    launcher = reply.unpack()[0]
    children = []
    for task in os.listdir(f"/proc/{launcher}/task"):
        with open(f"/proc/{launcher}/task/{task}/children") as f:
            children += [int(p) for p in f.read().split()]
    for pid in children:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if b"dbus-daemon" in f.read():
                return pid
    raise AssertionError("no accessibility bus daemon found")


class NoBusTest(unittest.TestCase):
    def test_without_any_bus_the_window_runs_quietly(self):
        with tempfile.TemporaryDirectory() as runtime:
            base = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS")}
            base["XDG_RUNTIME_DIR"] = runtime
            cases = [
                ("no session bus", base),
                ("a session bus address that leads nowhere",
                 {**base, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={runtime}/missing"}),
                ("turned off", {**os.environ, "NO_AT_BRIDGE": "1"}),
            ]
            for what, env in cases:
                with self.subTest(what):
                    probe = Probe(env)
                    pump(0.3)
                    status, err = probe.stop()
                    self.assertEqual(status, 0)
                    self.assertEqual(err, "")


# Run on its own session bus: afterwards this client has no accessibility bus either.
class BusGoneTest(unittest.TestCase):
    def test_bus_going_away_leaves_the_window_running(self):
        probe = Probe()
        win = probe.window()
        self.assertEqual(attr_id(win), "probe.window")
        os.kill(a11y_bus_daemon(), signal.SIGTERM)
        pump(1.0)
        self.assertIsNone(probe.proc.poll(), "the probe died with the bus")
        status, err = probe.stop()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
