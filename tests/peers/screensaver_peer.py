#!/usr/bin/python3
"""Fake desktop screen-saver service on the session bus (org.freedesktop.ScreenSaver).

Inhibit(app, reason) answers a new cookie; UnInhibit(cookie) forgets it. Every call is
appended to the JSON list in --record: {"call", "app", "reason", "cookie"}.
"""

import argparse
import json

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class ScreenSaver(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/ScreenSaver")
        self.record = record
        self.calls = []
        self.next_cookie = 41

    def save(self, entry):
        self.calls.append(entry)
        with open(self.record + ".tmp", "w") as f:
            json.dump(self.calls, f)
        import os
        os.replace(self.record + ".tmp", self.record)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="ss", out_signature="u")
    def Inhibit(self, app, reason):
        self.next_cookie += 1
        self.save({"call": "Inhibit", "app": str(app), "reason": str(reason), "cookie": self.next_cookie})
        return dbus.UInt32(self.next_cookie)

    @dbus.service.method("org.freedesktop.ScreenSaver", in_signature="u", out_signature="")
    def UnInhibit(self, cookie):
        self.save({"call": "UnInhibit", "cookie": int(cookie)})


def main():
    parser = argparse.ArgumentParser(description="fake screen-saver service")
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.ScreenSaver", bus)
    service = ScreenSaver(bus, args.record)
    service.save({"call": "ready"})
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
