#!/usr/bin/python3
"""Fake D-Bus activatable applications on the session bus (org.freedesktop.Application).

Each --name is owned and served at its object path; Open(uris, platform_data) is appended to
the JSON list in --record as {"call": "Open", "name": ..., "uris": [...]}, and answered with an
error for a name given with --refuse. The first entry is {"call": "ready"}.
"""

import argparse
import json
import os

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib


class Recorder:
    def __init__(self, path):
        self.path = path
        self.calls = []

    def save(self, entry):
        self.calls.append(entry)
        with open(self.path + ".tmp", "w") as f:
            json.dump(self.calls, f)
        os.replace(self.path + ".tmp", self.path)


class Application(dbus.service.Object):
    def __init__(self, bus, name, refuse, recorder):
        super().__init__(bus, "/" + name.replace(".", "/"))
        self.name = name
        self.refuse = refuse
        self.recorder = recorder

    @dbus.service.method("org.freedesktop.Application", in_signature="asa{sv}", out_signature="")
    def Open(self, uris, platform_data):
        self.recorder.save({"call": "Open", "name": self.name, "uris": [str(u) for u in uris]})
        if self.refuse:
            raise dbus.exceptions.DBusException("the application refused the link",
                                                name="org.freedesktop.DBus.Error.Failed")

    @dbus.service.method("org.freedesktop.Application", in_signature="a{sv}", out_signature="")
    def Activate(self, platform_data):
        self.recorder.save({"call": "Activate", "name": self.name})


def main():
    parser = argparse.ArgumentParser(description="fake D-Bus activatable applications")
    parser.add_argument("--record", required=True)
    parser.add_argument("--name", action="append", default=[])
    parser.add_argument("--refuse", action="append", default=[])
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    recorder = Recorder(args.record)
    held = []
    for name in args.name + args.refuse:
        held.append(dbus.service.BusName(name, bus))
        held.append(Application(bus, name, name in args.refuse, recorder))
    recorder.save({"call": "ready"})
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
