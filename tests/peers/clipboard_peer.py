#!/usr/bin/python3
"""Fake file manager copy on the X clipboard of $DISPLAY.

Owns the CLIPBOARD selection with the target "text/uri-list" holding the --uri values (as a
file manager's copy offers them), writes "ready" to --ready once it owns it, and answers
requests until it is killed or another client takes the selection.
"""

import argparse
import os

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description="fake file manager copy")
    parser.add_argument("--uri", action="append", required=True)
    parser.add_argument("--ready", required=True)
    args = parser.parse_args()

    window = Gtk.Invisible()
    uri_list = Gdk.Atom.intern("text/uri-list", False)
    Gtk.selection_add_target(window, Gdk.SELECTION_CLIPBOARD, uri_list, 0)

    def give(_widget, selection, _info, _time):
        selection.set_uris(args.uri)

    window.connect("selection-get", give)
    window.connect("selection-clear-event", lambda *_: Gtk.main_quit())

    def own():
        if not Gtk.selection_owner_set(window, Gdk.SELECTION_CLIPBOARD, Gdk.CURRENT_TIME):
            raise SystemExit("the clipboard could not be owned")
        with open(args.ready + ".tmp", "w") as f:
            f.write("ready")
        os.replace(args.ready + ".tmp", args.ready)
        return False

    GLib.idle_add(own)
    Gtk.main()


if __name__ == "__main__":
    main()
