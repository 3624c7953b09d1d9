#!/usr/bin/python3
"""Finds a button of the running program by its accessible name, over AT-SPI.

Waits until the application named "talvoris" on the accessibility bus shows
exactly one push button with that name, and prints the screen position of its
centre ("X Y"), for a real mouse click there: the button is found by what it
is called, wherever the layout puts it, and pressed as a user presses it. The
program must run with the accessibility bridge on
(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) on the session bus this runs on.
Exit 0 when the button was found.

    locate_button.py NAME [TIMEOUT_SECONDS]
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def buttons(node, name, found):
    if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
        if node.get_state_set().contains(Atspi.StateType.SHOWING):
            found.append(node)
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            buttons(child, name, found)


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    name = sys.argv[1]
    deadline = time.monotonic() + float(sys.argv[2] if len(sys.argv) > 2 else 20)
    last = "no application \"talvoris\" on the accessibility bus"
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or app.get_name().lower() != "talvoris":
                continue
            found = []
            buttons(app, name, found)
            if len(found) == 1:
                box = found[0].get_extents(Atspi.CoordType.SCREEN)
                if box.width > 0 and box.height > 0:
                    print("%d %d" % (box.x + box.width // 2, box.y + box.height // 2))
                    return 0
                last = "the button %r has no size yet" % name
            else:
                last = "%d buttons named %r showing" % (len(found), name)
        time.sleep(0.2)
    print("locate_button.py: %s" % last, file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
