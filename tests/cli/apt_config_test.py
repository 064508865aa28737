#!/usr/bin/python3
"""Debian's source packages come through an apt configuration of the project's own.

usage: apt_config_test.py SOURCE_DIR

scripts/install-dependencies --apt-options prints the options it gives apt for the
sources. As apt itself resolves them (apt-config), every place apt reads its sources
from or writes its lists and caches to lies in build-sources/apt/ of the source tree,
so that nothing in /etc/apt or /var/lib/apt changes; and printing them changes
nothing. Stdlib only.
"""

import os
import subprocess
import sys
import unittest

SOURCE = sys.argv[1]
PRIVATE = os.path.join(os.path.realpath(os.path.join(SOURCE, "build-sources")), "apt")
# What apt reads its sources from and keeps its state in, each as apt-config shell
# resolves it (/d a folder, /f a file).
PLACES = ["Dir::Etc::sourcelist/f", "Dir::Etc::sourceparts/d", "Dir::State::Lists/d", "Dir::Cache/d",
          "Dir::Cache::archives/d", "Dir::Cache::srcpkgcache/f", "Dir::Cache::pkgcache/f"]


class PrivateAptConfiguration(unittest.TestCase):
    def test_every_place_apt_uses_for_the_sources_is_our_own(self):
        printed = subprocess.run([os.path.join(SOURCE, "scripts", "install-dependencies"), "--apt-options"],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(printed.returncode, 0, printed.stderr)
        options = printed.stdout.splitlines()
        shell = [word for i, place in enumerate(PLACES) for word in (f"V{i}", place)]
        resolved = subprocess.run(["apt-config", *options, "shell", *shell], capture_output=True, text=True,
                                  timeout=30)
        self.assertEqual(resolved.returncode, 0, resolved.stderr)
        values = dict(line.split("=", 1) for line in resolved.stdout.splitlines())
        for i, place in enumerate(PLACES):
            with self.subTest(place):
                value = values.get(f"V{i}", "").strip("'")
                # A cache apt would not write at all is as good as one of our own.
                if place.endswith("cache/f") and not value:
                    continue
                value = os.path.realpath(value)
                self.assertTrue(value.startswith(PRIVATE + os.sep) or value == PRIVATE, f"{place} is {value!r}")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
