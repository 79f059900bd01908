#!/usr/bin/python3
"""A desktop's status area on the session bus: org.kde.StatusNotifierWatcher with a host.

Items register with RegisterStatusNotifierItem(service); the host then reads the item's
properties, follows NewIcon and NewToolTip, and saves every icon it is shown as PNG in
--frames (frame-0001.png ...; an empty IconPixmap is recorded but has no file). With --no-host
the watcher runs but no host ever registers, as on a desktop that shows no such icons.

The JSON list in --record gets {"event": "ready"}, {"event": "registered", "service"},
{"event": "icon", "alphas": [... the alpha byte of each pixel], "argb": the pixmap's bytes in
hex, "file"} (alphas and argb none for an empty pixmap), {"event": "tooltip", "text"} and {"event": "unregistered", "service"}.
"""

import argparse
import json
import os
import struct
import zlib

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"


def png_bytes(width, height, argb):
    rows = b""
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            a, r, g, b = argb[(y * width + x) * 4:(y * width + x) * 4 + 4]
            row += bytes([r, g, b, a])
        rows += bytes(row)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class Watcher(dbus.service.Object):
    def __init__(self, bus, record, frames, hosted):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.bus = bus
        self.record = record
        self.frames = frames
        self.hosted = hosted
        self.items = []
        self.log = []
        self.frame_count = 0
        bus.add_signal_receiver(self.on_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus")

    def save(self, entry):
        self.log.append(entry)
        with open(self.record + ".tmp", "w") as f:
            json.dump(self.log, f)
        os.replace(self.record + ".tmp", self.record)

    def item_properties(self, service):
        proxy = self.bus.get_object(service, "/StatusNotifierItem")
        return dbus.Interface(proxy, "org.freedesktop.DBus.Properties")

    def show_icon(self, service):
        try:
            pixmaps = self.item_properties(service).Get(ITEM, "IconPixmap")
        except dbus.DBusException:
            return  # the item went away after it changed
        entry = {"event": "icon", "alphas": None, "argb": None, "file": None}
        if len(pixmaps) > 0:
            width, height, data = int(pixmaps[0][0]), int(pixmaps[0][1]), bytes(bytearray(pixmaps[0][2]))
            entry["alphas"] = list(data[0::4])
            entry["argb"] = data.hex()
            if self.frames:
                self.frame_count += 1
                path = os.path.join(self.frames, "frame-%04d.png" % self.frame_count)
                with open(path, "wb") as f:
                    f.write(png_bytes(width, height, data))
                entry["file"] = path
        self.save(entry)

    def show_tooltip(self, service):
        try:
            tooltip = self.item_properties(service).Get(ITEM, "ToolTip")
        except dbus.DBusException:
            return
        self.save({"event": "tooltip", "text": str(tooltip[3])})

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        service = str(service) if not str(service).startswith("/") else str(sender)
        if service not in self.items:
            self.items.append(service)
        self.save({"event": "registered", "service": service})
        self.StatusNotifierItemRegistered(service)
        self.bus.add_signal_receiver(lambda: self.show_icon(service), "NewIcon", ITEM, bus_name=service)
        self.bus.add_signal_receiver(lambda: self.show_tooltip(service), "NewToolTip", ITEM, bus_name=service)
        GLib.idle_add(lambda: self.show_icon(service) and False)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    def on_owner_changed(self, name, old, new):
        if str(name) in self.items and not new:
            self.items.remove(str(name))
            self.save({"event": "unregistered", "service": str(name)})
            self.StatusNotifierItemUnregistered(str(name))

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return self.GetAll(interface)[str(prop)]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.hosted),
            "ProtocolVersion": dbus.Int32(0),
        }


def main():
    parser = argparse.ArgumentParser(description="fake status area")
    parser.add_argument("--record", required=True)
    parser.add_argument("--frames")
    parser.add_argument("--no-host", action="store_true")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus, args.record, args.frames, not args.no_host)
    name = dbus.service.BusName(WATCHER, bus)
    watcher.save({"event": "ready"})
    GLib.MainLoop().run()
    del name


if __name__ == "__main__":
    main()
