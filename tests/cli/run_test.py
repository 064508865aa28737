#!/usr/bin/python3
"""brimshow run from the command line: option values it must refuse, outputs it must
not write, programs it must refuse at once; the rule for a program's arguments that
run, play, record and web share; and the name play's DOSBox gets a show under.

usage: run_test.py BRIMSHOW BRIMSHOW.COM
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BRIMSHOW, SHOW = sys.argv[1:3]


def run(*args):
    return subprocess.run([BRIMSHOW, "run", *args], capture_output=True, text=True)


class Run(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.halt = os.path.join(self.folder, "HALT.COM")
        # CLI; HLT: nothing wakes the processor.
        with open(self.halt, "wb") as f:
            f.write(b"\xfa\xf4")

    def test_option_values_out_of_range_are_usage_errors(self):
        cases = [
            ("a negative budget", ["--budget", "-1"], "--budget"),
            ("a budget of nothing", ["--budget", "0"], "--budget"),
            ("a budget with a sign", ["--budget", "+3"], "--budget"),
            ("a budget with a blank", ["--budget", " 3"], "--budget"),
            ("no time at all", ["--time-limit", "nan"], "--time-limit"),
            ("an endless time", ["--time-limit", "inf"], "--time-limit"),
            ("a time beyond any double's reach", ["--time-limit", "1e300"], "--time-limit"),
            ("a negative poll", ["--key", "poll:-1=01"], "--key"),
            ("poll 0", ["--key", "poll:0=01"], "--key"),
            ("a key of three digits", ["--key", "poll:1=101"], "--key"),
            ("a status of five digits", ["--vbe-status", "10000"], "--vbe-status"),
            ("granularity past 16 bits", ["--granularity", "65536"], "--granularity"),
            ("an unknown option", ["--frobnicate"], "unknown option --frobnicate"),
        ]
        for why, args, message in cases:
            with self.subTest(why):
                made = run(*args, self.halt)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertIn(message, made.stderr)

    def test_halt_is_named(self):
        made = run("--report", self.halt)
        self.assertEqual(made.returncode, 1)
        self.assertIn("HLT at 1000h:0101h", made.stderr)

    def test_outputs(self):
        with self.subTest("a screenshot over the program itself"):
            made = run("--screenshot", self.halt, self.halt)
            self.assertEqual(made.returncode, 1)
            self.assertIn("is the program itself", made.stderr)
            with open(self.halt, "rb") as f:
                self.assertEqual(f.read(), b"\xfa\xf4")
        with self.subTest("a screenshot at a frame the run never reaches"):
            shot = os.path.join(self.folder, "shot.png")
            made = run("--screenshot", shot, "--screenshot-frame", "99999", SHOW, "-t8")
            self.assertEqual(made.returncode, 1)
            self.assertIn("not written: the run ended before frame 99999", made.stderr)
            self.assertFalse(os.path.exists(shot))
        with self.subTest("a folder as the program"):
            os.mkdir(os.path.join(self.folder, "FOLDER.COM"))
            made = run(os.path.join(self.folder, "FOLDER.COM"))
            self.assertEqual(made.returncode, 1)
            self.assertIn("is a folder", made.stderr)
        with self.subTest("an endless stream as the program"):
            os.symlink("/dev/zero", os.path.join(self.folder, "ZERO.COM"))
            made = run(os.path.join(self.folder, "ZERO.COM"))
            self.assertEqual(made.returncode, 1)
            self.assertIn("not a regular file", made.stderr)
        # An output that cannot be written is found before the run: nothing has run
        # when the command ends, so there is no console to report.
        for why, option, target in (
            ("a screenshot in a missing folder", "--screenshot", "nodir/s.png"),
            ("a text picture in a missing folder", "--text-png", "nodir/t.png"),
            ("a text dump over a folder", "--text-dump", self.folder),
            ("a console dump in a missing folder", "--console-dump", "nodir/c.bin"),
        ):
            with self.subTest(why):
                made = run(option, os.path.join(self.folder, target), SHOW)
                self.assertEqual(made.returncode, 1)
                self.assertIn("cannot write in" if "nodir" in target else "is a folder", made.stderr)
                self.assertNotIn("console:", made.stdout)

    def test_two_outputs_are_never_one_file(self):
        # Found before the run, however the two are spelt; an existing file stays.
        kept = os.path.join(self.folder, "b.png")
        with open(kept, "wb") as f:
            f.write(b"the user's")
        link = os.path.join(self.folder, "link.png")
        os.symlink("b.png", link)
        for why, first, second, path, other in (
            ("one name twice", "--screenshot", "--text-dump", kept, kept),
            ("spelt two ways", "--screenshot", "--text-png", kept, os.path.join(self.folder, ".", "b.png")),
            ("a link to the other", "--text-png", "--text-dump", kept, link),
            ("a new name twice", "--screenshot", "--text-dump", os.path.join(self.folder, "new.png"),
             os.path.join(self.folder, "new.png")),
        ):
            with self.subTest(why):
                made = run(first, path, second, other, SHOW, "-t8")
                self.assertEqual(made.returncode, 1, made.stderr)
                self.assertIn(f"{first} and {second} cannot be one file", made.stderr)
                self.assertNotIn("console:", made.stdout)
                self.assertEqual(sorted(os.listdir(self.folder)), ["HALT.COM", "b.png", "link.png"])
                with open(kept, "rb") as f:
                    self.assertEqual(f.read(), b"the user's")

    def test_a_fifo_is_refused_at_once(self):
        # Opened without O_NONBLOCK, a FIFO with no writer would block for ever: the
        # timeout stands for "at once".
        fifo = os.path.join(self.folder, "F.COM")
        os.mkfifo(fifo)
        for command in ("run", "bench"):
            with self.subTest(command):
                made = subprocess.run([BRIMSHOW, command, fifo], capture_output=True, text=True, timeout=20)
                self.assertEqual(made.returncode, 1)
                self.assertIn("F.COM: not a regular file", made.stderr)

    def test_bench_says_what_is_not_a_show(self):
        for why, program, message in (
            # As large as a .COM can be: it is not its size that makes it no show.
            ("a program of the largest size", b"\x90" * 65278 + b"\xcd\x20",
             "not a show: a show opens with a jump over its header (byte EBh), and this program with 90h"),
            ("a jump and little else", b"\xeb\x10" + b"\x90" * 20,
             "not a show: 22 bytes, too few for a show's header and its table of assets"),
        ):
            with self.subTest(why):
                path = os.path.join(self.folder, "NOSHOW.COM")
                with open(path, "wb") as f:
                    f.write(program)
                made = subprocess.run([BRIMSHOW, "bench", path], capture_output=True, text=True, timeout=20)
                self.assertEqual(made.returncode, 1)
                self.assertIn("NOSHOW.COM: " + message, made.stderr)

    def test_bench_takes_one_program(self):
        made = subprocess.run([BRIMSHOW, "bench", SHOW, self.halt], capture_output=True, text=True, timeout=20)
        self.assertEqual(made.returncode, 2)
        self.assertIn("one program at a time, not " + self.halt, made.stderr)
        self.assertNotIn("bytes", made.stdout)


class CommandTail(unittest.TestCase):
    """What DOS takes as a command tail: printable ASCII, at most 126 bytes with the
    blank before each argument. Each command that starts a program refuses the rest
    as a wrong usage, before it runs or writes anything."""

    def test_every_command_refuses_what_dos_cannot_take(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        commands = {
            "run": lambda *args: ["run", SHOW, *args],
            "play": lambda *args: ["play", "--headless", "--pictures", folder, SHOW, *args],
            "record": lambda *args: ["record", SHOW, "-o", os.path.join(folder, "r.gif"), "--", *args],
            "web": lambda *args: ["web", SHOW, "-o", os.path.join(folder, "w.html"), "--", *args],
        }
        cases = [
            ("a line break", ["-t8\nECHO INJECTED"], "cannot hold a line break (0Ah), character 5"),
            ("a carriage return", ["x\r"], "a carriage return (0Dh), character 3"),
            ("a tab", ["a\tb"], "a tab (09h), character 3"),
            ("a letter beyond ASCII", ["Ё"], "beyond ASCII (D0h), character 2"),
            ("127 bytes", ["x" * 126], "127 bytes"),
        ]
        web_built = subprocess.run([BRIMSHOW, "web", "--help"], capture_output=True).returncode == 0
        for command, argv in commands.items():
            if command == "web" and not web_built:
                continue
            for why, args, message in cases:
                with self.subTest(command=command, case=why):
                    made = subprocess.run([BRIMSHOW, *argv(*args)], capture_output=True, text=True, timeout=60)
                    self.assertEqual(made.returncode, 2, made.stderr)
                    self.assertIn(message, made.stderr)
                    self.assertEqual(os.listdir(folder), [])
        with self.subTest("126 bytes are taken"):
            made = run("--budget", "1000", "--report", SHOW, "x" * 125)
            self.assertNotIn("command tail", made.stderr)
            self.assertIn("instructions: 1000", made.stdout)

    def test_one_speed_for_the_commands_that_show_a_show(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        web_built = subprocess.run([BRIMSHOW, "web", "--help"], capture_output=True).returncode == 0
        commands = {
            "play": lambda *args: ["play", "--headless", "--pictures", folder, *args, SHOW],
            "record": lambda *args: ["record", SHOW, "-o", os.path.join(folder, "r.gif"), *args],
            "web": lambda *args: ["web", SHOW, "-o", os.path.join(folder, "w.html"), *args],
        }
        cases = [
            ("both", ["--machine", "386sx-16", "--mips", "5"], "--machine and --mips both set the speed"),
            ("the other order", ["--mips", "5", "--machine", "386sx-16"], "--machine and --mips both set the speed"),
            ("slower than DOSBox runs", ["--mips", "0.05"], "--mips 0.05: DOSBox runs a show at 0.1 MIPS at the"),
        ]
        for command, argv in commands.items():
            if command == "web" and not web_built:
                continue
            for why, args, message in cases:
                if command == "record" and why == "slower than DOSBox runs":
                    continue  # our own emulator runs any speed
                with self.subTest(command=command, case=why):
                    made = subprocess.run([BRIMSHOW, *argv(*args)], capture_output=True, text=True, timeout=60)
                    self.assertEqual(made.returncode, 2, made.stderr)
                    self.assertIn(message, made.stderr)
                    self.assertEqual(os.listdir(folder), [])
        if web_built:
            with self.subTest("a machine named as its label writes it"):
                made = subprocess.run([BRIMSHOW, *commands["web"]("--machine", "486DX2-66")], capture_output=True,
                                      text=True, timeout=60)
                self.assertEqual(made.returncode, 0, made.stderr)


class ProgramWords(unittest.TestCase):
    """What play and run take after the program: its own arguments, as DOS takes -t4,
    but not one of the command's own options, put there by mistake; a -- hands all
    that follows to the program, and is not handed on itself."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        # Prints its command tail: the byte at 80h is its length, a "$" goes over the
        # carriage return after it, and INT 21h function 09h writes up to the "$".
        self.echo = os.path.join(self.folder, "ECHO.COM")
        with open(self.echo, "wb") as f:
            f.write(bytes.fromhex("31db 8a1e8000 c6878100 24 ba8100 b409 cd21 cd20"))

    def test_an_own_option_after_the_program_is_refused(self):
        cases = [
            ("play", ["play", "--headless", SHOW, "-t5", "--pictures", self.folder], "--pictures after"),
            ("play", ["play", SHOW, "--machine", "386sx-16"], "--machine after"),
            ("play", ["play", SHOW, "--headless"], "--headless after"),
            ("run", ["run", SHOW, "--report"], "--report after"),
            ("run", ["run", self.echo, "-t4", "--budget=10"], "--budget after"),
            ("run", ["run", self.echo, "--help"], "--help after"),
        ]
        for command, args, message in cases:
            with self.subTest(args=args):
                made = subprocess.run([BRIMSHOW, *args], capture_output=True, text=True, timeout=60)
                self.assertEqual(made.returncode, 2, made.stderr)
                self.assertIn(message, made.stderr)
                self.assertIn(f"the {command} command's options go before the program; put it after --",
                              made.stderr)
                self.assertEqual(os.listdir(self.folder), ["ECHO.COM"])

    def test_the_program_gets_its_words_without_the_dashes(self):
        cases = [
            ("words of its own", ["-t4", "-x", "--x"], " -t4 -x --x"),
            ("an option of run after --", ["--", "-t4", "--report"], " -t4 --report"),
            ("a -- after its words", ["-t4", "--", "--budget", "--"], " -t4 --budget --"),
            ("nothing but --", ["--"], ""),
        ]
        for why, args, tail in cases:
            with self.subTest(why):
                made = run(self.echo, *args)
                self.assertEqual(made.returncode, 0, made.stderr)
                self.assertEqual(made.stdout.split("\n")[1], tail)
        with self.subTest("play"):
            # Asked for headless, with a display: it says so, and not that there is none.
            made = subprocess.run([BRIMSHOW, "play", "--headless", "--pictures", self.folder, SHOW, "--", "-t8"],
                                  capture_output=True, text=True, timeout=60, env=dict(os.environ, DISPLAY=":999"))
            self.assertEqual(made.returncode, 0, made.stderr)
            self.assertIn(f"Playing {SHOW} -t8 headless", made.stdout)

    def test_a_file_not_named_com_is_refused_by_name(self):
        web_built = subprocess.run([BRIMSHOW, "web", "--help"], capture_output=True).returncode == 0
        for name in ("photo.jpg", "greeting.txt"):
            path = os.path.join(self.folder, name)
            shutil.copyfile(SHOW, path)
            commands = [["play", path], ["play", "--headless", "--pictures", self.folder, path], ["run", path],
                        ["record", path, "-o", os.path.join(self.folder, "r.gif")]]
            if web_built:
                commands.append(["web", path, "-o", os.path.join(self.folder, "w.html")])
            for args in commands:
                with self.subTest(args=args):
                    made = subprocess.run([BRIMSHOW, *args], capture_output=True, text=True, timeout=60)
                    self.assertEqual(made.returncode, 2, made.stderr)
                    self.assertIn(f"{path}: not a DOS .COM program (the name must end in .COM", made.stderr)
                    self.assertNotIn("fault", made.stdout + made.stderr)
            os.remove(path)


class PlayWindow(unittest.TestCase):
    def test_dosbox_that_finds_no_display_fails_the_play(self):
        # A stand-in for DOSBox that gives up as DOSBox 0.74 does when SDL finds no X
        # server: it says so on its output, and exits with 0 all the same.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        dosbox = os.path.join(folder, "dosbox")
        with open(dosbox, "w") as f:
            f.write("#!/bin/sh\necho 'DOSBox version 0.74-3'\n"
                    "echo \"Exit to error: Can't init SDL Couldn't open X11 display\"\nexit 0\n")
        os.chmod(dosbox, 0o755)
        made = subprocess.run([BRIMSHOW, "play", SHOW], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, PATH=folder + ":" + os.environ["PATH"], DISPLAY=":999"))
        self.assertEqual(made.returncode, 1, made.stderr)
        self.assertIn("DOSBox could not play the show: Can't init SDL Couldn't open X11 display (on the display :999;",
                      made.stderr)

    def test_a_show_named_after_a_device_reaches_dosbox_as_show_com(self):
        # A stand-in for DOSBox on the PATH, with a display: it lists the drive C: it
        # was given (the folder above its configuration) and the path LAUNCH.COM starts.
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        tools, listing = os.path.join(folder, "tools"), os.path.join(folder, "listing")
        os.mkdir(tools)
        dosbox = os.path.join(tools, "dosbox")
        with open(dosbox, "w") as f:
            f.write(f'#!/bin/sh\ndrive=$(dirname "$(dirname "$2")")\n'
                    f'(ls "$drive"; tr "\\000" "\\n" < "$drive/BRIM/RUN.DAT") > {listing}\n')
        os.chmod(dosbox, 0o755)
        console = os.path.join(folder, "con.com")
        shutil.copyfile(SHOW, console)
        made = subprocess.run([BRIMSHOW, "play", console], capture_output=True, text=True, timeout=60,
                              env=dict(os.environ, PATH=tools + ":" + os.environ["PATH"], DISPLAY=":999"))
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("DOS takes CON for the console, whatever follows the dot", made.stdout)
        self.assertIn("DOSBox is given the show as SHOW.COM.", made.stdout)
        with open(listing) as f:
            self.assertEqual(f.read().split(), ["BRIM", "SHOW.COM", "C:\\SHOW.COM"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
