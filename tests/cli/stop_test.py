#!/usr/bin/python3
"""Ctrl-C and every other signal that ends a process, sent to a command while it
writes: the folder it writes in, listed before and after, holds nothing new but a
complete output. What SIGKILL leaves, the next run of the command clears.

The signal goes the moment the command's hidden temporary appears (inotify tells us),
so that it meets the command between making the temporary and renaming it, where a
command without a handler would leave the temporary behind.

usage: stop_test.py BRIMSHOW BRIMSHOW.COM SOURCE_DIR
"""

import ctypes
import os
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BRIMSHOW, SHOW, SOURCE = sys.argv[1:4]

IN_CREATE = 0x100
libc = ctypes.CDLL(None, use_errno=True)


def without_core_files():
    """In the child: SIGQUIT, SIGABRT and the CPU and file limits dump a core by default."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def interrupt_at_temporary(argv, folder, signal_number, nth=1, timeout=60, ignored=()):
    """Runs argv (with the signals `ignored` ignored from its start) and sends the
    signal as soon as the nth hidden file appears in folder. Returns the process's
    exit code and whether the signal was sent."""
    fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
    if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_CREATE) < 0:
        raise OSError(ctypes.get_errno(), "inotify")

    def start():
        without_core_files()
        for s in ignored:
            signal.signal(s, signal.SIG_IGN)
    try:
        process = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=start)
        sent = False
        deadline = time.monotonic() + timeout
        while not sent and process.poll() is None and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            events = os.read(fd, 65536)
            at = 0
            while at < len(events):
                _, _, _, length = struct.unpack_from("iIII", events, at)
                name = events[at + 16:at + 16 + length].rstrip(b"\0").decode()
                at += 16 + length
                if name.startswith(".") and not sent:
                    nth -= 1
                    if nth == 0:
                        process.send_signal(signal_number)
                        sent = True
        return process.wait(timeout=timeout), sent
    finally:
        os.close(fd)


def end_play(play):
    """What a failed case left running, play and its stand-in, in play's own process
    group; play is not yet reaped, so that its id still names that group."""
    if play.returncode is None:
        os.killpg(play.pid, signal.SIGKILL)
        play.communicate()


class StopSignals(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def listing(self):
        return sorted(os.listdir(self.folder))

    def check_interrupted(self, argv, before, output, signal_number=signal.SIGINT, tries=6):
        """A few tries, each from the same folder: whatever the signal meets, nothing
        but a complete output is left. A signal that lands just after the rename ends
        the command with its output already in place: then it must be the whole of it."""
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(output, "rb") as f:
            complete = f.read()
        interrupted = 0
        for _ in range(tries):
            if os.path.exists(output):
                os.remove(output)
            code, sent = interrupt_at_temporary(argv, self.folder, signal_number)
            after = self.listing()
            if code != 0:
                interrupted += 1
                self.assertTrue(sent, f"{argv[1]} failed without a signal: exit code {code}")
            if code == 0 or after != before:
                self.assertEqual(after, sorted(before + [os.path.basename(output)]),
                                 f"{argv[1]} stopped by signal {signal_number}")
                with open(output, "rb") as f:
                    self.assertEqual(f.read(), complete, f"{output} is not the whole output")
        self.assertGreater(interrupted, 0, "the signal never met the command while it wrote")

    def test_web(self):
        page = os.path.join(self.folder, "a.html")
        for signal_number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                self.check_interrupted([BRIMSHOW, "web", SHOW, "-o", page], [], page, signal_number)

    def record_argv(self, output):
        return [BRIMSHOW, "record", SHOW, "-o", output, "--seconds", "0.5", "--closing", "0.5"]

    def test_record_under_every_signal_that_ends_a_process(self):
        gif = os.path.join(self.folder, "r.gif")
        for signal_number in (signal.SIGQUIT, signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM,
                              signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGIO,
                              signal.SIGPWR, signal.SIGABRT, signal.SIGRTMIN, signal.SIGRTMAX):
            with self.subTest(signal=signal.Signals(signal_number).name):
                self.check_interrupted(self.record_argv(gif), [], gif, signal_number, tries=2)
        with self.subTest("an MP4 and Ctrl-\\"):
            if os.path.exists(gif):
                os.remove(gif)
            mp4 = os.path.join(self.folder, "r.mp4")
            self.check_interrupted(self.record_argv(mp4), [], mp4, signal.SIGQUIT, tries=2)

    def test_record_into_a_closed_pipe(self):
        # brimshow record ... 2>&1 >/dev/null | true: its first word to stderr meets a
        # pipe nobody reads, after the recording's file was made.
        gif = os.path.join(self.folder, "s3.gif")
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            recording = subprocess.run(self.record_argv(gif), stdout=subprocess.DEVNULL, stderr=write_end,
                                       preexec_fn=without_core_files, timeout=60)
        finally:
            os.close(write_end)
        self.assertEqual(recording.returncode, -signal.SIGPIPE)
        self.assertEqual(self.listing(), [])

    def test_record_of_a_long_show_says_it_measures_and_stops_there(self):
        # A show of hours is run through once for its length before the first frame:
        # minutes, that were silent.
        text = os.path.join(self.folder, "long.txt")
        with open(text, "w") as f:
            f.write("AB " * 9000)
        show = os.path.join(self.folder, "LONG.COM")
        subprocess.run([BRIMSHOW, "make", "--picture", os.path.join(SOURCE, "assets", "credits.png"), "--text", text,
                        "--pace", "1", "-o", show], check=True, stdout=subprocess.DEVNULL)
        gif = os.path.join(self.folder, "long.gif")
        recording = subprocess.Popen([BRIMSHOW, "record", show, "-o", gif], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, text=True, preexec_fn=without_core_files)
        try:
            ready, _, _ = select.select([recording.stderr], [], [], 30)
            said = recording.stderr.readline() if ready else ""
            self.assertIsNone(recording.poll(), "the measuring ended too soon to be stopped in")
            self.assertIn("Measuring ", said)
            self.assertIn("LONG.COM's length as shown on a 486DX2-66", said)
            recording.send_signal(signal.SIGINT)
            _, err = recording.communicate(timeout=30)
        finally:
            recording.kill()
            recording.wait()
        self.assertEqual(recording.returncode, 1)
        self.assertIn(f"stopped; {gif} was not written", err)
        self.assertEqual(self.listing(), ["LONG.COM", "long.txt"])

    def test_a_signal_ignored_from_the_start_stays_ignored(self):
        # As under nohup: SIGHUP does not stop the recording.
        gif = os.path.join(self.folder, "r.gif")
        code, sent = interrupt_at_temporary(self.record_argv(gif), self.folder, signal.SIGHUP,
                                            ignored=[signal.SIGHUP])
        self.assertTrue(sent)
        self.assertEqual(code, 0)
        self.assertEqual(self.listing(), ["r.gif"])

    def test_what_sigkill_leaves_the_next_run_clears(self):
        gif = os.path.join(self.folder, "k.gif")
        code, sent = interrupt_at_temporary(self.record_argv(gif), self.folder, signal.SIGKILL)
        self.assertEqual((code, sent), (-signal.SIGKILL, True))
        left = self.listing()
        self.assertEqual(len(left), 1, left)
        # Its name says whose it was: ".k.gif.PID-START-HOST.XXXXXX".
        found = re.fullmatch(r"\.k\.gif\.(\d+)-(\d+)-([0-9a-f]{8})\.[A-Za-z0-9]{6}", left[0])
        self.assertIsNotNone(found, left[0])
        # One of a process still running (this test's own), and files of the user's
        # that only look like ours, are kept.
        with open(f"/proc/{os.getpid()}/stat") as f:
            started = f.read().rsplit(")", 1)[1].split()[19]
        kept = [f".k.gif.{os.getpid()}-{started}-{found.group(3)}.Ab12Cd", ".k.gif.XXXXXX", ".k.gif.1-2-3.Ab12Cd",
                f".k.gif.{found.group(1)}-{found.group(2)}-{found.group(3)}.Ab12Cd.bak"]
        for name in kept:
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("not an orphan of ours")
        subprocess.run(self.record_argv(gif), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertEqual(self.listing(), sorted(kept + ["k.gif"]))

    def test_make_with_a_preview(self):
        text = os.path.join(self.folder, "text.txt")
        with open(text, "w") as f:
            f.write("A SHOW STOPPED WHILE IT WAS WRITTEN.\n")
        show = os.path.join(self.folder, "SHOW.COM")
        preview = os.path.join(self.folder, "preview.png")
        argv = [BRIMSHOW, "make", "--picture", os.path.join(SOURCE, "assets", "credits.png"), "--text", text,
                "--preview", preview, "-o", show]
        # make tries each output before the work (a temporary each), then writes the
        # show and the preview: whichever the signal meets, no temporary is left.
        for nth in range(1, 5):
            with self.subTest(temporary=nth):
                for name in ("SHOW.COM", "preview.png"):
                    if os.path.exists(os.path.join(self.folder, name)):
                        os.remove(os.path.join(self.folder, name))
                code, sent = interrupt_at_temporary(argv, self.folder, signal.SIGINT, nth)
                if code == 0:
                    self.assertEqual(self.listing(), ["SHOW.COM", "preview.png", "text.txt"])
                else:
                    self.assertTrue(sent, f"make failed without a signal: exit code {code}")
                    self.assertEqual([n for n in self.listing() if n.startswith(".")], [])

    def test_play_in_dosbox_removes_its_folder_and_ends_dosbox(self):
        # A stand-in for DOSBox, on the PATH with a display: it notes its process and
        # the configuration it was given (in the folder of drive C:), and waits to be
        # ended.
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        noted = os.path.join(self.folder, "dosbox-was-given")
        dosbox = os.path.join(tools, "dosbox")
        with open(dosbox, "w") as f:
            f.write(f"#!/bin/sh\necho $$ \"$2\" > {noted}.new\nmv {noted}.new {noted}\nexec sleep 60\n")
        os.chmod(dosbox, os.stat(dosbox).st_mode | stat.S_IXUSR)
        for signal_number in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=signal_number.name):
                # A folder of temporaries for each case, so that what a failed case
                # leaves is not counted against the next.
                temporary = tempfile.mkdtemp(dir=self.folder)
                environment = dict(os.environ, PATH=tools + ":" + os.environ["PATH"], DISPLAY=":999",
                                   TMPDIR=temporary)
                if os.path.exists(noted):
                    os.remove(noted)
                play = subprocess.Popen([BRIMSHOW, "play", SHOW, "-t8"], env=environment, start_new_session=True,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                try:
                    self.check_play_stopped(play, signal_number, noted, temporary)
                finally:
                    end_play(play)

    def check_play_stopped(self, play, signal_number, noted, temporary):
        deadline = time.monotonic() + 20
        while not os.path.exists(noted) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(os.path.exists(noted), "play never started DOSBox")
        with open(noted) as f:
            pid, conf = f.read().split(" ", 1)
        self.assertTrue(conf.startswith(f"{temporary}/"), conf)
        self.assertEqual(len(os.listdir(temporary)), 1)
        play.send_signal(signal_number)
        _, err = play.communicate(timeout=20)
        self.assertNotEqual(play.returncode, 0)
        self.assertIn("stopped", err)
        self.assertEqual(os.listdir(temporary), [])
        with self.assertRaises(ProcessLookupError):
            os.kill(int(pid), 0)

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
