#!/usr/bin/env python3
"""Fails when a product file includes a folder above its floor.

The floors are those of docs/architecture.md: each top folder may include
only the folders it names, and inside ui/ an area includes only areas on a
lower line (and theme, the floor of all). Every target has the source root
on its include path, so nothing else stops an include that goes back up.

    scripts/check-floors.py [ROOT]      prints each offence; exits 1 if any
"""
import os
import re
import sys

# Top folder -> the top folders it may include besides itself.
MAY_INCLUDE = {
    "app": None,  # everything
    "ui": {"model", "companion-host", "service", "pairwell", "platform"},
    "model": {"service", "pairwell", "platform"},
    "companion-host": {"service", "pairwell", "platform"},
    "service": {"pairwell"},
    "platform": {"pairwell"},
    "pairwell": set(),
    "workspace-service": {"service/records", "pairwell", "platform"},
}

# The areas of ui/ by line: an area includes only areas on a lower line.
UI_LINES = {
    "theme": 1,
    "task": 2, "board": 2, "sheets": 2,
    "task/video": 3, "task/tools": 3, "task/sheets": 3, "task/pane": 3,
    "task/details": 4, "task/preview": 4,
    "task/git": 5,
    "task/inspector": 6,
    "agenttools": 7, "assistant": 7, "chat": 7, "companion": 7, "council": 7, "dashboard": 7, "skills": 7,
    "settings": 8,
    "conversation": 9,
    "window": 10,
}
TASK_AREAS = {"video", "tools", "sheets", "pane", "details", "preview", "git", "inspector"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def ui_area(path):
    parts = path.split("/")
    if parts[0] == "task" and len(parts) > 2 and parts[1] in TASK_AREAS:
        return "task/" + parts[1]
    return parts[0]


def allowed(top, target):
    may = MAY_INCLUDE[top]
    return may is None or any(target == m or target.startswith(m + "/") for m in may)


def offences(root):
    found = []
    for top in MAY_INCLUDE:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                with open(path, errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match:
                            why = offence(top, rel, match.group(1))
                            if why:
                                found.append(f"{rel}:{number}: {match.group(1)}: {why}")
    return found


def offence(top, rel, target):
    target_top = target.split("/")[0]
    if target_top not in MAY_INCLUDE and target_top != "tests":
        return None  # a header of a library, or beside the file
    if target_top == "tests":
        return "product code includes a test file"
    if target_top != top and not allowed(top, target):
        return f"{top}/ may not include {target_top}/"
    if top == "ui" and target_top == "companion-host" and not rel.startswith("ui/companion/"):
        return "only ui/companion includes companion-host/"
    if top == "ui" and target_top == "ui":
        here, there = ui_area(rel[3:]), ui_area(target[3:])
        if here == there or there == "theme":
            return None
        if here not in UI_LINES or there not in UI_LINES:
            return f"ui/{here} or ui/{there} is on no line of the floors"
        if UI_LINES[there] >= UI_LINES[here]:
            return f"ui/{here} (line {UI_LINES[here]}) may not include ui/{there} (line {UI_LINES[there]})"
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = offences(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
