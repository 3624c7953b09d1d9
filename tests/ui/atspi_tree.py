#!/usr/bin/python3
"""What a screen reader sees of the running program over AT-SPI.

Waits for the application named "talvoris" on the accessibility bus, walks
its main window and checks the names, roles, states and label relations of
the controls; prints the tree it saw either way. Exit 0 when all holds.

    atspi_tree.py TIMEOUT_SECONDS
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

R = Atspi.Role
S = Atspi.StateType


def find_app(deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_name().lower() == "talvoris" and app.get_child_count() > 0:
                return app
        time.sleep(0.2)
    return None


def walk(node, depth, out):
    states = node.get_state_set()
    out.append((depth, node))
    shown = "showing" if states.contains(S.SHOWING) else "hidden"
    print("%s%s %r [%s]" % ("  " * depth, node.get_role_name(), node.get_name(), shown))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out)


def relation_targets(node, kind):
    targets = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == kind:
            targets += [relation.get_target(i) for i in range(relation.get_n_targets())]
    return targets


def main():
    deadline = time.monotonic() + float(sys.argv[1] if len(sys.argv) > 1 else 30)
    app = find_app(deadline)
    if app is None:
        print("FAIL: no application \"talvoris\" on the accessibility bus")
        return 1
    nodes = []
    walk(app, 0, nodes)
    failures = []

    def named(role, name):
        found = [n for _, n in nodes if n.get_role() == role and n.get_name() == name]
        if len(found) != 1:
            failures.append("%d %s named %r, expected one" % (len(found), role.value_nick, name))
            return None
        return found[0]

    expected_controls = [
        (R.CHECK_BOX, "Stereo - Mono", "Stereo - Mono"),
        (R.CHECK_BOX, "Schedule", "Schedule off"),
        (R.CHECK_BOX, "Always on top", "Always on top"),
        (R.COMBO_BOX, "Presets", "Presets:"),
    ]
    for role, name, caption_text in expected_controls:
        control = named(role, name)
        if control is None:
            continue
        states = control.get_state_set()
        for state in (S.FOCUSABLE, S.SHOWING, S.ENABLED):
            if not states.contains(state):
                failures.append("%r lacks the state %s" % (name, state.value_nick))
        captions = [c.get_name() for c in relation_targets(control, Atspi.RelationType.LABELLED_BY)]
        if caption_text not in captions:
            failures.append("%r is not labelled by %r (labelled by %r)" % (name, caption_text, captions))
    for name in ("Discovery...", "Schedule"):
        named(R.PUSH_BUTTON, name)

    # Hidden labels are not presented: the schedule file row, hidden in
    # manual mode, is not in the tree at all.
    for _, n in nodes:
        if n.get_name() in ("Schedule:", "none found", "Label_scheduleValue"):
            failures.append("the hidden label %r is presented to screen readers" % n.get_name())

    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("AT-SPI: names, roles, states and labels as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
