#!/usr/bin/python3
"""The commands that run a program, given programs that never end and work that is
interrupted.

usage: hostile_programs_test.py BRIMSHOW BRIMSHOW.COM SOURCE_DIR

No program may make a run take more than a few hundred MB; Ctrl-C ends every command
within a second, with exit code 1 and nothing left behind; make writes its show and
its preview both or neither; long stills and slow rates come out of a GIF as asked;
a show whose stored speed was patched to one it cannot draw is refused.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from contract import IMAGE_ORIGIN, SPEED_SETTING_OFFSET  # noqa: E402
from processes import processor_seconds  # noqa: E402

BRIMSHOW, SHOW, SOURCE = sys.argv[1:4]
CREDITS = os.path.join(SOURCE, "assets", "credits.png")
MEMORY_LIMIT_KB = 300 * 1024

# Tiny programs, as bytes.
POLL = b"\xe4\x60\xeb\xfc"                              # in al, 60h; jmp back
WINDOW = b"\xb8\x05\x4f\xbb\x00\x01\xcd\x10\xeb\xf6"   # INT 10h AX=4F05h, again and again
LOOP = b"\xeb\xfe"                                      # jmp $
# VBE mode 101h, two LOOPs of 65,536 (about 131,000 instructions), INT 20h.
STILL = b"\xb8\x02\x4f\xbb\x01\x01\xcd\x10\x31\xc9\xe2\xfe\xe2\xfe\xcd\x20"


def run_measured(args, timeout=60):
    """Runs a command; returns (exit code, stdout, stderr, peak memory in KB), or kills
    it and fails when it takes longer than `timeout` seconds."""
    # A sanitizer build keeps freed memory aside for a while (its quarantine), which
    # would count here as if the program held it; a small one leaves the program's own.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=16"]))
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(args, stdout=out, stderr=err, env=env)
        deadline = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                process.kill()
                os.wait4(process.pid, 0)
                raise AssertionError(f"{' '.join(args)} ran longer than {timeout} s")
            time.sleep(0.05)
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode(), err.read().decode(), usage.ru_maxrss


def gif_durations(path):
    from PIL import Image
    durations = []
    with Image.open(path) as image:
        for index in range(image.n_frames):
            image.seek(index)
            durations.append(image.info["duration"])
    return durations


class Case(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def program(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def left(self, *keep):
        return sorted(n for n in os.listdir(self.folder) if n not in keep)


class BoundedRecords(Case):
    def test_programs_that_poll_or_call_for_ever_stay_small(self):
        # A hundred million polls, or a million services: each a gigabyte or more once.
        for name, data, budget in [("POLL.COM", POLL, 200_000_000), ("WINDOW.COM", WINDOW, 20_000_000)]:
            with self.subTest(name):
                program = self.program(name, data)
                code, out, err, peak = run_measured([BRIMSHOW, "run", "--report", "--budget", str(budget), program],
                                                    timeout=120)
                self.assertEqual(code, 1, err)
                # Stopped by its budget, it gave no exit code.
                self.assertIn(f"ended: instruction budget (instruction budget of {budget} ran out)\n", out)
                self.assertLess(peak, MEMORY_LIMIT_KB, f"{name} took {peak // 1024} MB")
                if name == "WINDOW.COM":
                    calls = int(out.split("services called: ")[1].split("\n")[0])
                    self.assertGreater(calls, 900_000)
                    self.assertIn(f"(the first 10000 listed, {calls - 10000} more not)", out)
                    self.assertLess(out.count("\n"), 10100)

    def test_record_of_a_program_that_never_switches_says_so(self):
        # It used to look through every call so far at every step: for ever, in effect.
        for name, data in [("POLL.COM", POLL), ("WINDOW.COM", WINDOW)]:
            with self.subTest(name):
                program = self.program(name, data)
                code, out, err, peak = run_measured([BRIMSHOW, "record", program, "-o",
                                                     os.path.join(self.folder, "out.gif")], timeout=120)
                self.assertEqual(code, 1, out)
                self.assertIn("not a show: the program did not switch to a graphics mode", err)
                self.assertLess(peak, MEMORY_LIMIT_KB)
                self.assertEqual(self.left("POLL.COM", "WINDOW.COM"), [])


class Stopped(Case):
    # A command busy this long on the processor is past its start and deep in its work,
    # however loaded the machine is.
    BUSY_SECONDS = 0.3

    def stop_when_busy(self, args, number=signal.SIGINT):
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, cwd=self.folder)
        deadline = time.monotonic() + 60
        while process.poll() is None and processor_seconds(process.pid) < self.BUSY_SECONDS:
            if time.monotonic() > deadline:
                process.kill()
                process.communicate()
                self.fail(f"{args[1]} did not get to work within 60 s")
            time.sleep(0.01)
        self.assertIsNone(process.poll(), "the command ended before it was stopped")
        sent = time.monotonic()
        process.send_signal(number)
        try:
            out, err = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail(f"{args[1]} did not stop within 10 s of the signal")
        # Within a second, leaving some slack for a busy machine.
        self.assertLess(time.monotonic() - sent, 3)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("stopped", out + err)

    def test_every_command_that_runs_a_program_stops_at_ctrl_c(self):
        loop = self.program("LOOP.COM", LOOP)
        window = self.program("WINDOW.COM", WINDOW)
        show = shutil.copy(SHOW, os.path.join(self.folder, "SHOW.COM"))
        out = os.path.join(self.folder, "out.gif")
        cases = [
            ("run", [BRIMSHOW, "run", loop]),
            ("record before the mode switch", [BRIMSHOW, "record", window, "-o", out]),
            ("record of the show", [BRIMSHOW, "record", show, "-o", out]),
            ("headless play", [BRIMSHOW, "play", "--headless", "--pictures", self.folder, show, "-t1"]),
            ("bench", [BRIMSHOW, "bench", show]),
        ]
        for name, args in cases:
            for number in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(name, signal=number.name):
                    self.stop_when_busy(args, number)
                    self.assertEqual(self.left("LOOP.COM", "WINDOW.COM", "SHOW.COM"), [])


class MakeWritesBothOrNeither(Case):
    def make(self, show, preview, **kwargs):
        text = self.program("text.txt", b"HELLO WORLD\n")
        return subprocess.run([BRIMSHOW, "make", "--picture", CREDITS, "--text", text, "--preview", preview,
                               "-o", show], capture_output=True, text=True, timeout=120, **kwargs)

    def sizes(self):
        show, preview = os.path.join(self.folder, "A.COM"), os.path.join(self.folder, "a.png")
        made = self.make(show, preview)
        self.assertEqual(made.returncode, 0, made.stderr)
        sizes = os.path.getsize(show), os.path.getsize(preview)
        os.remove(show)
        os.remove(preview)
        return sizes

    def test_a_preview_on_a_full_disk_leaves_no_show(self):
        com_bytes, png_bytes = self.sizes()
        self.assertGreater(png_bytes, 4096, "the preview must not fit in the page left over")
        disk = os.path.join(self.folder, "disk")
        os.mkdir(disk)
        # Room for the show and one page more, not for the preview too.
        pages = (com_bytes + 4095) // 4096 + 1
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={pages * 4}k", "tmpfs", disk],
                                 capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("a small file system of our own needs the right to mount one")
        self.addCleanup(subprocess.run, ["umount", disk])
        made = self.make(os.path.join(disk, "A.COM"), os.path.join(disk, "a.png"))
        self.assertEqual(made.returncode, 1)
        self.assertIn("a.png: write failed: No space left on device", made.stderr)
        self.assertEqual(os.listdir(disk), [])

    def test_a_show_that_cannot_be_written_leaves_no_preview(self):
        com_bytes, png_bytes = self.sizes()
        self.assertGreater(com_bytes, png_bytes)
        limit = (com_bytes + png_bytes) // 2

        # A file size limit between the two: the preview could be written, the show not.
        def small_files():
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        show, preview = os.path.join(self.folder, "A.COM"), os.path.join(self.folder, "a.png")
        made = self.make(show, preview, preexec_fn=small_files)
        self.assertEqual(made.returncode, 1)
        self.assertIn("A.COM: write failed: File too large", made.stderr)
        self.assertEqual(self.left("text.txt"), [])
        # Files that were there stay as they were.
        for path in (show, preview):
            with open(path, "wb") as f:
                f.write(b"old")
        made = self.make(show, preview, preexec_fn=small_files)
        self.assertEqual(made.returncode, 1)
        for path in (show, preview):
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"old")
        self.assertEqual(self.left("text.txt", "A.COM", "a.png"), [])


class GifTimes(Case):
    def test_a_still_longer_than_a_gif_delay_keeps_its_length(self):
        still = self.program("STILL.COM", STILL)
        out = os.path.join(self.folder, "still.gif")
        made = subprocess.run([BRIMSHOW, "record", still, "--mips", "0.0001", "--fps", "1", "-o", out],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        frames = int(made.stdout.split(": ")[1].split(" frames")[0])
        durations = gif_durations(out)
        # 1,311 seconds of one picture, and 3 of the same as the closing screen.
        self.assertGreater(frames, 1300)
        self.assertLessEqual(max(durations), 655350)
        self.assertEqual(sum(durations), frames * 1000)

    def test_a_closing_screen_shorter_than_a_frame_gets_one_and_says_so(self):
        still = self.program("STILL.COM", STILL)
        out = os.path.join(self.folder, "slow.gif")
        made = subprocess.run([BRIMSHOW, "record", still, "--mips", "0.0001", "--fps", "0.01", "-o", out],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn(", 1 of the closing screen", made.stdout)
        self.assertIn("note: --closing 3 is less than a frame at --fps 0.01", made.stdout)

    def test_a_paced_show_is_not_recorded_slower_than_its_clock_can_be_served(self):
        # At 100 instructions a second its timer's interrupts took every one, the show
        # never polled again, and the recording ran on for ever.
        text = self.program("text.txt", b"HELLO WORLD\n")
        show = os.path.join(self.folder, "PACED.COM")
        made = subprocess.run([BRIMSHOW, "make", "--picture", CREDITS, "--text", text, "-o", show],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        out = os.path.join(self.folder, "paced.gif")
        made = subprocess.run([BRIMSHOW, "record", show, "--mips", "0.0001", "-o", out],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 2, made.stderr)
        self.assertIn("PACED.COM keeps its pace by the timer, which needs a machine of 0.1 MIPS", made.stderr)
        self.assertFalse(os.path.exists(out))


class PatchedSpeed(Case):
    def test_a_show_patched_to_a_speed_it_cannot_draw_is_refused(self):
        with open(SHOW, "rb") as f:
            data = bytearray(f.read())
        data[SPEED_SETTING_OFFSET - IMAGE_ORIGIN + 1] = 30  # the frames a glyph, after the step
        patched = self.program("PATCHED.COM", bytes(data))
        out = os.path.join(self.folder, "out")
        for args in (["record", patched, "-o", out + ".gif"], ["web", patched, "-o", out + ".html"],
                     ["play", "--headless", "--pictures", self.folder, patched], ["bench", patched]):
            with self.subTest(args[0]):
                made = subprocess.run([BRIMSHOW, *args], capture_output=True, text=True, timeout=60)
                self.assertEqual(made.returncode, 1, made.stdout)
                self.assertIn("stored speed (bytes 32h to 34h: step 1, 30 frames a glyph) is not one the show "
                              "can draw", made.stderr)
                self.assertEqual(self.left("PATCHED.COM"), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
