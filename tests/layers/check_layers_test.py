#!/usr/bin/env python3
"""The layer check on small trees made for each case: it must find the
include that reaches up, and pass a tree whose includes all point down."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_layers  # noqa: E402

# Files every tree has; each includes only what its layer stands on.
SOUND_TREE = {
    "core/state.h": "#pragma once\n#include <string>\n",
    "formats/rw_files.h": '#pragma once\n#include "core/state.h"\n',
    "link/serial_port.h": "#pragma once\n",
    "link/link.h": '#pragma once\n#include "link/serial_port.h"\n#include "core/state.h"\n',
    "link/qt_serial_port.cpp": '#include <QSerialPort>\n#include "link/link.h"\n',
    "protocol/box_protocol.h": '#pragma once\n#include "link/link.h"\n#include "core/state.h"\n',
    "operations/user_port.h": '#pragma once\n#include "protocol/box_protocol.h"\n'
    '#include "formats/rw_files.h"\n',
    "desk/fader_desk.h": '#pragma once\n#include "operations/user_port.h"\n#include "core/state.h"\n',
    "desk/CMakeLists.txt": "add_library(zembo_desk STATIC fader_desk.cpp)\n"
    "target_link_libraries(zembo_desk PUBLIC zembo_core zembo_operations)\n",
    "sim/in_process_port.h": '#pragma once\n#include "link/serial_port.h"\n#include "core/state.h"\n',
    "ui/main_window.cpp": '#include <QMainWindow>\n#include "desk/fader_desk.h"\n'
    '#include "sim/in_process_port.h"\n#include "ui/main_window.h"\n',
    "ui/main_window.h": "#pragma once\n",
    "cli/main.cpp": '#include "desk/fader_desk.h"\n#include "local.h"\n',
    "cli/local.h": "#pragma once\n",
    "tests/core/state_test.cpp": '#include "ui/main_window.h"\n#include <QWidget>\n',
    "core/clock_win32.cpp": "#define WIN32_LEAN_AND_MEAN\n#define NOMINMAX\n#include <windows.h>\n",
}


def run_check(extra_files, removed=()):
    with tempfile.TemporaryDirectory() as root:
        files = dict(SOUND_TREE)
        files.update(extra_files)
        for path in removed:
            del files[path]
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        # A build tree inside the checkout is not part of it.
        os.makedirs(os.path.join(root, "build", "core"))
        open(os.path.join(root, "build", "CMakeCache.txt"), "w").close()
        with open(os.path.join(root, "build", "core", "gen.h"), "w") as f:
            f.write('#include "ui/main_window.h"\n')
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            code = check_layers.main(["check_layers.py", root])
        return code, out.getvalue()


class LayerCheck(unittest.TestCase):
    def test_sound_tree_passes(self):
        code, out = run_check({})
        self.assertEqual((code, out), (0, ""))

    def test_faults_are_found(self):
        # (file added to the sound tree, its text, what the report must say)
        cases = [
            ("core/upward.h", '#pragma once\n#include "operations/user_port.h"\n',
             'core/upward.h:2: includes "operations/user_port.h", but core stands on nothing'),
            ("formats/sideways.cpp", '#include "link/link.h"\n',
             'formats/sideways.cpp:1: includes "link/link.h", but formats stands on core'),
            ("protocol/skips.cpp", '#include "core/state.h"\n#include "operations/user_port.h"\n',
             'protocol/skips.cpp:2: includes "operations/user_port.h"'),
            ("desk/beside.cpp", '#include "patcher/signature_patcher.h"\n',
             'desk/beside.cpp:1: includes "patcher/signature_patcher.h"'),
            ("sim/program_protocol.cpp", '#include "protocol/box_protocol.h"\n',
             'sim/program_protocol.cpp:1: includes "protocol/box_protocol.h"'),
            ("sim/program_link.cpp", '#include "link/link.h"\n',
             'sim/program_link.cpp:1: includes "link/link.h"'),
            ("cli/windows.cpp", '#include "ui/main_window.h"\n',
             'cli/windows.cpp:1: includes "ui/main_window.h"'),
            ("operations/qt.cpp", "#include <QString>\n",
             "operations/qt.cpp:1: includes <QString>, but operations is plain C++ without Qt"),
            ("link/link.cpp", "#include <QtCore/QTimer>\n",
             "link/link.cpp:1: includes <QtCore/QTimer>, but link is plain C++ without Qt"),
            ("operations/escape.cpp", '#include "../ui/main_window.h"\n',
             'operations/escape.cpp:1: includes "../ui/main_window.h" past its folder'),
            ("station/reader.cpp", '  #  include "cli/local.h"\n',
             'station/reader.cpp:1: includes "cli/local.h"'),
            ("desk/CMakeLists.txt",
             "add_library(zembo_desk STATIC fader_desk.cpp)\n"
             "# what the desk sends goes through the protocol\n"
             "target_link_libraries(zembo_desk PUBLIC zembo_core zembo_operations\n"
             "  PRIVATE zembo_link)\n",
             'desk/CMakeLists.txt: zembo_desk links zembo_link, but no file of desk includes "link/..."'),
            ("core/clock.cpp", "#include <windows.h>\n",
             "core/clock.cpp:1: includes <windows.h> outside the platform layer's *_win32.cpp"),
            ("tests/core/clock_test.cpp", "#include <winsock2.h>\n",
             "tests/core/clock_test.cpp:1: includes <winsock2.h> outside the platform layer"),
            ("core/time_win32.cpp", "#define NOMINMAX\n#include <windows.h>\n",
             "core/time_win32.cpp:2: includes <windows.h> without defining WIN32_LEAN_AND_MEAN"),
            ("newarea/thing.cpp", '#include "core/state.h"\n',
             "newarea/: C++ files in a folder that has no row in the layer table"),
        ]
        for path, text, report in cases:
            with self.subTest(path=path):
                code, out = run_check({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(report, out)
                self.assertEqual(len(out.splitlines()), 1, out)


if __name__ == "__main__":
    unittest.main()
