#!/usr/bin/env python3
"""Checks that the layers point one way: every C++ file of the tree includes
only from its own folder and from the folders its layer stands on.

    scripts/check_layers.py [ROOT]

ROOT is the source tree (the checkout by default). Prints one line for each
include that reaches up or sideways and exits with 1; exits with 0 when
there is none. A folder with C++ files and no row in the table below fails
too: a new area states where it stands before it builds.
"""

import os
import re
import sys

# What each folder's files stand on: folders (and with them everything those
# stand on) or single headers ("link/serial_port.h", that one only). A key
# may also name a file or the start of file names ("link/qt_serial_port"); the
# longest key that fits a file is its row. QT stands for Qt's headers, which
# only the windows and the program's Qt serial port use.
QT = "Qt"
EVERYTHING = "*"
LAYERS = {
    "version": [],
    "core": [],
    "formats": ["core"],
    "link": ["core"],
    "link/qt_serial_port": ["link", QT],
    "protocol": ["link"],
    "operations": ["protocol", "formats"],
    "desk": ["operations"],
    "patcher": ["operations"],
    "station": ["operations"],
    # The console's universe from the network into the box's DMX frame.
    "dmxnet": ["protocol"],
    # The virtual box reads the commands its own way: of the program it uses
    # the processor table and the serial-port interface it stands behind.
    "sim": ["core", "version", "link/serial_port.h"],
    "cli": ["desk", "patcher", "station", "dmxnet", "version"],
    "ui": ["desk", "patcher", "station", "dmxnet", "sim", "version", QT],
    "fuzz": ["formats", "dmxnet"],
    "bench": [EVERYTHING],
    "tests": [EVERYTHING],
}

# The libraries the folders make, and what a file includes when it uses one:
# a folder's headers, or the one header of a library that is only that. A
# folder's CMakeLists.txt links no library of the tree whose headers none of
# its files include.
LIBRARIES = {
    "zembo_version": "version",
    "zembo_core": "core",
    "zembo_formats": "formats",
    "zembo_link": "link",
    "zembo_serial_port": "link/serial_port.h",
    "zembo_link_qt": "link/qt_serial_port.h",
    "zembo_protocol": "protocol",
    "zembo_operations": "operations",
    "zembo_desk": "desk",
    "zembo_patcher": "patcher",
    "zembo_station": "station",
    "zembo_dmxnet": "dmxnet",
    "zembo_sim_model": "sim",
    "zembo_sim_port": "sim/in_process_port.h",
    "zembo_cli": "cli",
    "zembo_ui": "ui",
}

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".h.in", ".cpp.in")
QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLE_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
QT_HEADER = re.compile(r"^Qt?[A-Z][A-Za-z]*(/.*)?$")
# Windows' own headers: only the NAME_win32.cpp files of the platform layer
# include them, after defining these two, so that their macros (min, max,
# IN, OUT, interface …) reach no other file of the tree.
WINDOWS_HEADER = re.compile(r"^(windows|winsock2|ws2tcpip|iphlpapi|winbase|winreg)\.h$", re.I)
WINDOWS_MACROS = ("WIN32_LEAN_AND_MEAN", "NOMINMAX")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)")
LINK_CALL = re.compile(r"target_link_libraries\s*\(([^)]*)\)")
ADD_LIBRARY = re.compile(r"add_library\s*\(\s*(\w+)")


class TableError(Exception):
    pass


def closure(key, table, seen=()):
    """Everything the row KEY stands on, its own folder included."""
    if key in seen:
        raise TableError("the layer table has a circle: " + " -> ".join(seen + (key,)))
    allowed = {key.split("/")[0]}
    for entry in table.get(key, []):
        allowed.add(entry)
        if entry in table:
            allowed |= closure(entry, table, seen + (key,))
    return allowed


def row_for(path, table):
    """The longest key of the table that PATH (relative, with /) starts with
    as a folder, a file or the start of a file name."""
    best = None
    for key in table:
        folder_match = path.startswith(key + "/")
        file_match = "/" in key and path.startswith(key)
        if (folder_match or file_match) and (best is None or len(key) > len(best)):
            best = key
    return best


def source_files(root):
    for folder, dirs, files in os.walk(root):
        # Build trees and hidden folders hold no sources of the project.
        dirs[:] = sorted(
            d
            for d in dirs
            if not d.startswith(".")
            and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt"))
        )
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(folder, name)
                yield os.path.relpath(full, root).replace(os.sep, "/")


def windows_header_faults(root, path):
    """The faults of PATH's includes of Windows' headers."""
    faults = []
    defined = set()
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            define = DEFINE.match(line)
            if define:
                defined.add(define.group(1))
            angle = ANGLE_INCLUDE.match(line)
            if not angle or not WINDOWS_HEADER.match(angle.group(1)):
                continue
            header = angle.group(1)
            if not path.endswith("_win32.cpp"):
                faults.append(
                    f"{path}:{number}: includes <{header}> outside the platform layer's "
                    "*_win32.cpp files"
                )
            elif not all(macro in defined for macro in WINDOWS_MACROS):
                faults.append(
                    f"{path}:{number}: includes <{header}> without defining "
                    + " and ".join(WINDOWS_MACROS)
                    + " first"
                )
    return faults


def check(root, table=LAYERS):
    """The faults found under ROOT, one text each."""
    folders = {key.split("/")[0] for key in table}
    allowed_by_row = {key: closure(key, table) for key in table}
    faults = []
    unplaced = set()
    included = {}  # folder -> the headers of the tree its files include
    for path in source_files(root):
        faults += windows_header_faults(root, path)
        if "/" not in path:
            faults.append(f"{path}: a source outside every folder of the layer table")
            continue
        row = row_for(path, table)
        if row is None:
            unplaced.add(path.split("/")[0])
            continue
        allowed = allowed_by_row[row]
        if EVERYTHING in allowed:
            continue
        own = path.split("/")[0]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                quoted = QUOTED_INCLUDE.match(line)
                angle = ANGLE_INCLUDE.match(line)
                if quoted:
                    header = quoted.group(1)
                    if header.startswith("../") or "/../" in header:
                        faults.append(
                            f'{path}:{number}: includes "{header}" past its folder; '
                            "name headers from the source root"
                        )
                        continue
                    layer = header.split("/")[0]
                    if "/" not in header or layer not in folders:
                        continue  # beside the file, or not a header of the tree
                    included.setdefault(own, set()).add(header)
                    if layer in allowed or header in allowed:
                        continue
                    faults.append(
                        f'{path}:{number}: includes "{header}", but {own} stands on '
                        + describe(allowed, own)
                    )
                elif angle and QT_HEADER.match(angle.group(1)) and QT not in allowed:
                    faults.append(
                        f"{path}:{number}: includes <{angle.group(1)}>, but {row} is "
                        "plain C++ without Qt"
                    )
    faults += unused_links(root, included)
    for folder in sorted(unplaced):
        faults.append(
            f"{folder}/: C++ files in a folder that has no row in the layer table "
            "(scripts/check_layers.py)"
        )
    return faults


def unused_links(root, included):
    """Libraries of the tree that a folder's own libraries link while none of
    the folder's files include their headers."""
    faults = []
    for folder in sorted({f.split("/")[0] for f in included.keys() | set(LIBRARIES.values())}):
        cmake = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        own_libraries = set(ADD_LIBRARY.findall(text))
        headers = included.get(folder, set())
        for call in LINK_CALL.findall(text):
            words = call.split()
            if not words or words[0] not in own_libraries:
                continue
            for library in words[1:]:
                if library in (words[0], folder) or library not in LIBRARIES:
                    continue
                used = LIBRARIES[library]
                if used.split("/")[0] == folder:
                    continue
                if not any(h == used or h.startswith(used + "/") for h in headers):
                    faults.append(
                        f"{folder}/CMakeLists.txt: {words[0]} links {library}, but no file "
                        f'of {folder} includes "{used}' + ('"' if "." in used else '/..."')
                    )
    return faults


def describe(allowed, own):
    below = sorted(a for a in allowed if a != own and a != QT)
    return ", ".join(below) if below else "nothing below it"


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    try:
        faults = check(os.path.abspath(root))
    except TableError as error:
        print(error, file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(
            f"{len(faults)} fault(s) against the layers: move the code down or "
            "the link away, or change the table if the layers themselves change",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
