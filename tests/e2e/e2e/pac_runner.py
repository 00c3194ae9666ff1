"""A stand-in for GLib's PAC runner on a session bus: the desktop's proxy
resolver (glib-networking's GNOME one, in its automatic mode) asks it which
proxy each address goes through. It answers with the fixture site, at once,
or, while it is held, only when it is let go, so that a test can make the
desktop's proxy answer as slow as it likes without a hook in the program."""
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.gtk.GLib.PACRunner"
PATH = "/org/gtk/GLib/PACRunner"
_XML = """<node><interface name="org.gtk.GLib.PACRunner">
<method name="Lookup"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="out"/></method></interface></node>"""


class PacRunner:
    def __init__(self, bus_address, proxy):
        self.proxy = proxy
        self.lookups = []  # (time held, lookup address), in order
        self._held = False
        self._waiting = []
        self._lock = threading.Condition()
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        ready = threading.Event()
        self._thread = threading.Thread(target=self._run, args=(bus_address, ready), daemon=True)
        self._thread.start()
        if not ready.wait(10) or self._error:
            raise RuntimeError("the PAC runner could not take its name: %s" % self._error)

    def _run(self, bus_address, ready):
        self._error = None
        self._context.push_thread_default()
        try:
            flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                     Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
            self._bus = Gio.DBusConnection.new_for_address_sync(bus_address, flags, None, None)
            info = Gio.DBusNodeInfo.new_for_xml(_XML).interfaces[0]
            self._bus.register_object(PATH, info, self._call, None, None)
            reply = self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", GLib.Variant("(su)", (NAME, 4)), None,
                                        Gio.DBusCallFlags.NONE, 5000, None)
            if reply.unpack()[0] != 1:
                self._error = "name taken"
        except Exception as err:  # reported to the constructor
            self._error = repr(err)
        ready.set()
        if not self._error:
            self._loop.run()
        self._context.pop_thread_default()

    def _call(self, connection, sender, path, interface, method, params, invocation):
        with self._lock:
            self.lookups.append((self._held, params.unpack()[1]))
            self._lock.notify_all()
            if self._held:
                self._waiting.append(invocation)
                return
        invocation.return_value(GLib.Variant("(as)", ([self.proxy],)))

    def hold(self):
        """From now on, every answer waits for release()."""
        with self._lock:
            self._held = True

    def release(self):
        """Answers every held lookup, and later ones at once."""
        with self._lock:
            self._held = False
            waiting, self._waiting = self._waiting, []
        answer = GLib.Variant("(as)", ([self.proxy],))

        def answer_all():
            for invocation in waiting:
                invocation.return_value(answer)
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, answer_all)

    def wait_held(self, pred, timeout):
        """The first lookup made while held whose address matches, or None."""
        with self._lock:
            found = None
            deadline = GLib.get_monotonic_time() / 1e6 + timeout
            while found is None:
                found = next((a for held, a in self.lookups if held and pred(a)), None)
                left = deadline - GLib.get_monotonic_time() / 1e6
                if found is not None or left <= 0:
                    break
                self._lock.wait(min(left, 0.5))
            return found

    def close(self):
        self.release()
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, lambda: self._loop.quit() or False)
        self._thread.join(5)
