"""A minimal WebKitGTK window with the settings of the program's web view, for the figures beside ours:
one web process, no GPU, the smallest cache, a transparent view in a popup-sized window, showing a
small document. Prints "ready" once the document has loaded, then runs until it is ended.

Run by Debian's own Python, which has the GObject bindings: /usr/bin/python3 bench/minimal_window.py
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, Gtk, WebKit2  # noqa: E402

DOCUMENT = "<!doctype html><meta charset=utf-8><title>minimal</title><p>A minimal window.</p>"


def main():
    context = WebKit2.WebContext.new()
    context.set_cache_model(WebKit2.CacheModel.DOCUMENT_VIEWER)
    settings = WebKit2.Settings()
    settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    settings.set_enable_developer_extras(False)
    settings.set_javascript_can_access_clipboard(False)
    settings.set_javascript_can_open_windows_automatically(False)
    settings.set_enable_back_forward_navigation_gestures(False)
    view = WebKit2.WebView(web_context=context, settings=settings)
    view.set_background_color(Gdk.RGBA(0, 0, 0, 0))

    def on_load(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            print("ready", flush=True)

    view.connect("load-changed", on_load)
    window = Gtk.Window(title="minimal")
    window.set_decorated(False)
    window.set_default_size(420, 520)
    window.connect("destroy", Gtk.main_quit)
    window.add(view)
    window.show_all()
    view.load_html(DOCUMENT, "https://minimal.invalid/")
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
