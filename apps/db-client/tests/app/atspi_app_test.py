"""The real program as an assistive tool sees it over AT-SPI.

Run inside a private session bus under Xvfb:
    xvfb-run -a -s "-noreset -screen 0 1280x1024x24" dbus-run-session -- /usr/bin/python3 atspi_app_test.py DB_CLIENT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pyatspi

from atspi_support import find_id, states, wait_for  # libs/vorn_ui/tests, on PYTHONPATH

BINARY = sys.argv.pop(1)


class AppOnTheBus(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp()
        env = os.environ.copy()
        env["HOME"] = cls.home
        env["XDG_DATA_HOME"] = os.path.join(cls.home, "data")
        env["VORN_WORKSPACE"] = os.path.join(cls.home, "workspace")
        env.pop("NO_AT_BRIDGE", None)
        cls.proc = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

        def window():
            if cls.proc.poll() is not None:
                raise AssertionError(f"the program ended ({cls.proc.returncode}) before its window was on the bus; "
                                     f"stderr: {cls.proc.stderr.read()}")
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "Database Client" and app.childCount >= 1:
                    win = app.getChildAtIndex(0)
                    # The first frame's tree is published once the sample's catalog is read.
                    if find_id(win, "db.status") is not None and find_id(win, "db.table:main\\u0000tracks"):
                        return win
            return None

        try:
            cls.win = wait_for(window, "the program's window on the accessibility bus")
        except AssertionError:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.proc.poll() is None:
            cls.proc.terminate()
        try:
            cls.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            cls.proc.kill()
            cls.proc.wait()
        cls.proc.stderr.close()
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_workspace_nodes_by_id(self):
        cases = [
            ("db.sidebar", "landmark", "Database navigator"),
            ("db.connections", "list", "Connections"),
            ("db.schema-tree", "tree", "Schema"),
            ("db.tabs", "page tab list", "Workspace views"),
            ("db.tab:query", "page tab", "Query"),
            ("db.query-divider", "separator", "Query editor height"),
            ("db.query-results", "table", "Query results"),
        ]
        for node_id, role, name in cases:
            with self.subTest(node_id):
                acc = find_id(self.win, node_id)
                self.assertIsNotNone(acc, node_id)
                self.assertEqual(acc.getRoleName(), role)
                self.assertEqual(acc.name, name)
        status = find_id(self.win, "db.status")
        self.assertEqual(status.getRoleName(), "status bar")
        self.assertIn("Sample", status.name)

    def test_divider_value_and_editor_text(self):
        divider = find_id(self.win, "db.query-divider")
        self.assertIn("pixels", divider.get_attributes().get("valuetext", ""))
        editor = pyatspi.findDescendant(self.win, lambda a: a.getRoleName() == "text" and a.name == "SQL query")
        self.assertIsNotNone(editor)
        text = editor.queryText()
        self.assertGreater(text.characterCount, 0)
        self.assertIn("SELECT", text.getText(0, -1).upper())

    def activate(self, node_id):
        action = find_id(self.win, node_id).queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        self.assertIn("activate", names)
        action.doAction(names.index("activate"))
        wait_for(lambda: "selected" in states(find_id(self.win, node_id)), f"{node_id} selected")

    def test_actions_switch_tabs(self):
        self.activate("db.tab:data")
        self.assertNotIn("selected", states(find_id(self.win, "db.tab:query")))
        wait_for(lambda: find_id(self.win, "db.query-results") is None, "the query results gone with their tab")
        self.activate("db.tab:query")
        wait_for(lambda: find_id(self.win, "db.query-results"), "the query results back")


if __name__ == "__main__":
    unittest.main(verbosity=2)
