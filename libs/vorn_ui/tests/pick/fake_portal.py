#!/usr/bin/python3
"""Stands in for the desktop portal's file chooser on a private session bus.

Usage: fake_portal.py MODE RECORD
MODE: path:/some/file (answer that file), cancel (the user cancelled),
fail (the portal failed), vanish (leave the bus without answering).
RECORD: where to write, as JSON, what SaveFile was asked.
"""
import json
import sys
import urllib.parse

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

MODE = sys.argv[1]
RECORD = sys.argv[2]
DELAY_MS = 300

DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
loop = GLib.MainLoop()


class Request(dbus.service.Object):
    def __init__(self, conn, path, caller):
        super().__init__(conn, path)
        self.path = path
        self.caller = caller

    # The portal answers the caller alone, as the real one does.
    def Response(self, response, results):
        msg = dbus.lowlevel.SignalMessage(self.path, "org.freedesktop.portal.Request", "Response")
        msg.append(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"), signature="ua{sv}")
        msg.set_destination(self.caller)
        bus.send_message(msg)

    @dbus.service.method("org.freedesktop.portal.Request")
    def Close(self):
        pass


def text_of(value):
    if isinstance(value, dbus.Array) and value.signature == "y":
        return bytes(value).rstrip(b"\0").decode("utf-8", "replace")
    return str(value)


class Portal(dbus.service.Object):
    @dbus.service.method("org.freedesktop.portal.FileChooser", in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def SaveFile(self, parent, title, options, sender=None):
        token = str(options.get("handle_token", "t"))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        request = Request(bus, path, sender)
        filters = [[str(name), [[int(k), str(p)] for k, p in pats]] for name, pats in options.get("filters", [])]
        with open(RECORD, "w") as f:
            json.dump({
                "title": str(title),
                "current_name": text_of(options.get("current_name", "")),
                "current_folder": text_of(options.get("current_folder", "")),
                "filters": filters,
            }, f)

        def respond():
            if MODE.startswith("path:"):
                uri = "file://" + urllib.parse.quote(MODE[5:])
                request.Response(0, {"uris": dbus.Array([uri], signature="s")})
            elif MODE == "cancel":
                request.Response(1, {})
            elif MODE == "vanish":
                loop.quit()
            else:
                request.Response(2, {})
            return False

        GLib.timeout_add(DELAY_MS, respond)
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return dbus.UInt32(3)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(3)}


name = dbus.service.BusName("org.freedesktop.portal.Desktop", bus)
Portal(bus, "/org/freedesktop/portal/desktop")
print("ready", flush=True)
loop.run()
