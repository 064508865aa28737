#!/usr/bin/python3
"""brimshow as `cmake --install` lays it down, run with the source and build trees gone.

usage: installed_test.py BUILD_DIR SOURCE_DIR PHOTO TEXT

Installs the build into a prefix of its own outside both trees and checks what is
there: the binary, the manual pages, README and the licence, where GNUInstallDirs puts
them. Then, in a mount namespace of its own (unshare) where the source tree, the build
tree and the folders they link to are empty, the installed brimshow says its version,
makes a show from copies of a photo and a text, benchmarks it with the photo given,
and writes the page of the show and the studio. Exit code 77 (skipped) where the
machine allows no such namespace.

And `cpack -G DEB` packs the same into a .deb for /usr whose every dependency apt can
resolve here (apt-get --simulate), and whose brimshow, unpacked, runs. Stdlib only.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD, SOURCE, PHOTO, TEXT = sys.argv[1:5]
SKIPPED = 77


def hidden_folders():
    """The trees, and the folders their links lead to (build-sources, node_modules)."""
    folders = {os.path.realpath(BUILD), os.path.realpath(SOURCE)}
    for name in os.listdir(SOURCE):
        path = os.path.join(SOURCE, name)
        if os.path.islink(path) and os.path.isdir(path):
            folders.add(os.path.realpath(path))
    return sorted(folders, reverse=True)  # a folder inside another first, while it is still there


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = tempfile.mkdtemp(prefix="brimshow-installed-")
        installed = subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], capture_output=True,
                                   text=True, timeout=120)
        if installed.returncode != 0:
            raise AssertionError(f"cmake --install failed: {installed.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def test_lays_down_the_binary_its_manual_readme_and_licence(self):
        for path in ("bin/brimshow", "share/man/man1/brimshow.1", "share/man/man1/brimshow-make.1",
                     "share/doc/brimshow/README.md", "share/doc/brimshow/LICENSE"):
            with self.subTest(path):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, path)))
        self.assertTrue(os.access(os.path.join(self.prefix, "bin/brimshow"), os.X_OK))
        # The installed README's pictures are where it names them.
        with open(os.path.join(self.prefix, "share/doc/brimshow/README.md"), encoding="utf-8") as readme:
            pictures = set(re.findall(r"\]\((docs/[^)]+)\)", readme.read()))
        self.assertTrue(pictures)
        for picture in sorted(pictures):
            with self.subTest(picture):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, "share/doc/brimshow", picture)))

    def test_runs_with_the_trees_gone(self):
        work = os.path.join(self.prefix, "work")
        os.mkdir(work)
        shutil.copy(PHOTO, os.path.join(work, "photo.jpg"))
        shutil.copy(TEXT, os.path.join(work, "text.txt"))
        empty = os.path.join(self.prefix, "empty")
        os.mkdir(empty)
        brimshow = shlex.quote(os.path.join(self.prefix, "bin", "brimshow"))
        studio = subprocess.run([os.path.join(BUILD, "brimshow"), "studio", "--help"], capture_output=True)
        commands = [
            f"{brimshow} --version",
            f"{brimshow} make --picture photo.jpg --text text.txt -o SHOW.COM",
            f"{brimshow} bench SHOW.COM --photo photo.jpg",
            f"{brimshow} web SHOW.COM -o show.html",
        ]
        if studio.returncode == 0:
            commands.append(f"{brimshow} studio -o studio.html")
        hide = "".join(f"mount --bind {shlex.quote(empty)} {shlex.quote(folder)} && "
                       for folder in hidden_folders())
        gone = f"! test -e {shlex.quote(os.path.join(BUILD, 'brimshow'))} && ! test -e {shlex.quote(SOURCE)}/README.md"
        script = f"{hide}{gone} && cd {shlex.quote(work)} && " + " && ".join(commands)
        if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
            print("no mount namespace of our own here (unshare -rm): skipped")
            sys.exit(SKIPPED)
        ran = subprocess.run(["unshare", "-rm", "sh", "-c", script], capture_output=True, text=True, timeout=300)
        self.assertEqual(ran.returncode, 0, ran.stdout[-2000:] + ran.stderr[-2000:])
        self.assertRegex(ran.stdout, r"^brimshow \d+\.\d+\.\d+\n")
        self.assertIn("brimshow make of photo.jpg at 4000 x 3000: ", ran.stdout)
        self.assertNotIn("not measured", ran.stdout)
        for name in ("SHOW.COM", "show.html") + (("studio.html",) if studio.returncode == 0 else ()):
            with self.subTest(name):
                self.assertGreater(os.path.getsize(os.path.join(work, name)), 0)


class DebianPackage(unittest.TestCase):
    def test_packs_a_deb_that_installs_and_runs(self):
        with tempfile.TemporaryDirectory(prefix="brimshow-deb-") as folder:
            packed = subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                                     "-B", folder], capture_output=True, text=True, timeout=300)
            self.assertEqual(packed.returncode, 0, packed.stdout + packed.stderr)
            debs = [name for name in os.listdir(folder) if name.endswith(".deb")]
            self.assertEqual(len(debs), 1, os.listdir(folder))
            deb = os.path.join(folder, debs[0])
            contents = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True).stdout
            for path in ("./usr/bin/brimshow", "./usr/share/man/man1/brimshow-record.1",
                         "./usr/share/doc/brimshow/README.md", "./usr/share/doc/brimshow/LICENSE"):
                with self.subTest(path):
                    self.assertRegex(contents, rf"\s{path}\n")
            depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
            self.assertIn("libc6", depends)
            simulated = subprocess.run(["apt-get", "--simulate", "install", deb], capture_output=True, text=True,
                                       timeout=120)
            self.assertEqual(simulated.returncode, 0, simulated.stdout[-1500:] + simulated.stderr[-1500:])
            root = os.path.join(folder, "root")
            subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
            version = subprocess.run([os.path.join(root, "usr", "bin", "brimshow"), "--version"],
                                     capture_output=True, text=True)
            self.assertRegex(version.stdout, r"^brimshow \d+\.\d+\.\d+\n")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
