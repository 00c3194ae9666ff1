"""Stands in for the desktop's file manager on the session bus.

    file_manager.py OUT_FILE

Run with the system Python (python3-gi) in the session's environment. Owns
org.freedesktop.FileManager1, writes "ready" to OUT_FILE once it does, and
then the addresses of each ShowItems call, one a line.
"""
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
INTERFACE = """<node><interface name="org.freedesktop.FileManager1">
  <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
</interface></node>"""


def main():
    out = sys.argv[1]
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]

    def write(line):
        with open(out, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def call(connection, sender, path, interface, method, parameters, invocation):
        uris, _ = parameters.unpack()
        for uri in uris:
            write("%s %s" % (method, uri))
        invocation.return_value(None)

    def bus_acquired(connection, name):
        connection.register_object(PATH, info, call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, NAME, Gio.BusNameOwnerFlags.NONE, bus_acquired,
                     lambda connection, name: write("ready"), lambda connection, name: sys.exit(1))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
