#!/usr/bin/python3
"""Checks that every #include of show/ and host/ follows the house's one-way arrows.

usage: check_rooms.py SOURCE_DIR

A room is a folder of show/ or host/ (show/platform/dos and show/platform/sim each
one of their own, show/contract.h and show/assets.h each a room of one file). A file
may include its own room's headers and those of the rooms that ROOMS allows it; any
other include, a step up or across, fails with its file and line. Stdlib only.
"""

import os
import re
import sys

CONTRACT = "show/contract.h"
SHOW_BASE = {CONTRACT, "show/assets.h", "show/common", "show/platform"}
ROOMS = {
    # The show: the stages over one platform; control runs the others, and the picture
    # and the scroller draw through the display's banks.
    CONTRACT: set(),
    "show/assets.h": set(),
    "show/common": {CONTRACT},
    "show/platform": {CONTRACT, "show/platform/dos", "show/platform/sim"},
    "show/platform/dos": {CONTRACT, "show/platform"},
    "show/platform/sim": {CONTRACT, "show/assets.h", "show/platform", "host/pc"},
    "show/display": SHOW_BASE,
    "show/picture": SHOW_BASE | {"show/display"},
    "show/scroller": SHOW_BASE | {"show/display"},
    "show/control": SHOW_BASE | {"show/display", "show/picture", "show/scroller"},
    # The pieces a made show may carry: code of their own over the core image's table,
    # for DOS alone, so the DOS platform's own macros too (window A's entry and exit).
    "show/pieces": {CONTRACT, "show/platform", "show/platform/dos"},
    # brimshow: libraries over the contract and common/, and cli/ over all of them.
    "host/common": {CONTRACT},
    "host/pc": {CONTRACT, "host/common"},
    "host/emulator": {CONTRACT, "host/common", "host/pc"},
    "host/formats": {CONTRACT, "host/common"},
    "host/music": {CONTRACT, "host/common", "host/formats"},
    "host/builder": {CONTRACT, "host/common", "host/formats", "host/music"},
    "host/capture": {CONTRACT, "host/common", "host/pc", "host/emulator", "host/formats", "host/music",
                     "host/builder"},
    "host/web": {CONTRACT, "host/common"},
    "host/studio": {CONTRACT, "host/common", "host/pc", "host/emulator", "host/formats", "host/music",
                    "host/builder", "host/capture", "host/web"},
    "host/cli": {CONTRACT, "host/common", "host/pc", "host/emulator", "host/formats", "host/music",
                 "host/builder", "host/capture", "host/web", "host/studio"},
}
SOURCES = (".h", ".cpp", ".c", ".S")


def room_of(path):
    parts = path.split("/")
    if len(parts) == 2:
        return path if path in ROOMS else None  # a file at the top of show/ or host/
    if parts[:2] == ["show", "platform"]:
        return "/".join(parts[:3]) if len(parts) > 3 else "show/platform"
    return "/".join(parts[:2])


def main():
    source = sys.argv[1]
    faults, files = [], 0
    for top in ("show", "host"):
        for folder, _, names in os.walk(os.path.join(source, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), source)
                room = room_of(path)
                if room not in ROOMS:
                    faults.append(f"{path}: in no room of check_rooms.py; give its folder a place there")
                    continue
                files += 1
                with open(os.path.join(source, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        found = re.match(r'\s*#\s*include\s+"((?:show|host)/[^"]+)"', line)
                        if not found:
                            continue
                        target = room_of(found.group(1))
                        if target != room and target not in ROOMS[room]:
                            faults.append(f"{path}:{number}: {room} may not include {found.group(1)} ({target})")
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print(f"{files} files of show/ and host/ include only what their rooms may")


if __name__ == "__main__":
    main()
