#!/usr/bin/python3
"""Fake file manager on the session bus (org.freedesktop.FileManager1).

ShowItems(uris, startup_id) is appended to the JSON list in --record as
{"call": "ShowItems", "uris": [...], "startup_id": ...}; the first entry is {"call": "ready"}.
"""

import argparse
import json
import os

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class FileManager(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, "/org/freedesktop/FileManager1")
        self.record = record
        self.calls = []

    def save(self, entry):
        self.calls.append(entry)
        with open(self.record + ".tmp", "w") as f:
            json.dump(self.calls, f)
        os.replace(self.record + ".tmp", self.record)

    @dbus.service.method("org.freedesktop.FileManager1", in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self.save({"call": "ShowItems", "uris": [str(u) for u in uris], "startup_id": str(startup_id)})


def main():
    parser = argparse.ArgumentParser(description="fake file manager")
    parser.add_argument("--record", required=True)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName("org.freedesktop.FileManager1", bus)
    service = FileManager(bus, args.record)
    service.save({"call": "ready"})
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
