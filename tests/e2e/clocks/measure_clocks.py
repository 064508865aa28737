#!/usr/bin/python3
"""Measures the two clocks a show could keep its pace by, on every engine we run.

CLOCKS.COM (clocks.S beside this script) counts, over 36 ticks of the BIOS's own
clock (about two seconds), the retraces that the VGA's input status (3DAh bit 3)
shows in mode 101h and the ticks of the 8253 set to the rate made shows use, and
prints one line. We run it on Debian's DOSBox (in Xvfb), on the DOSBox-X
WebAssembly build of the npm package `emulators` (in Node) and on QEMU with
SeaBIOS and each display device's video BIOS, and print a table.

With --check, each engine must tick the timer at the shows' rate within 2%: the
pace of every made show rests on it. The retrace is only reported; on QEMU its bit
changes on every read, so a show that waited for it would run free there.

usage: measure_clocks.py --clocks CLOCKS.COM --boot BOOT.BIN --textdump TEXTDUMP.COM
                         --session engine_session.js [--node NODE] [--check] [--work DIR]

Exit code 0, or 1 with a one-line reason when a check fails.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "qemu"))
import run_dosbox  # noqa: E402
import run_qemu  # noqa: E402
from boot_disk import boot_disk, command_tail  # noqa: E402

BIOS_HZ = 1193182 / 65536           # 18.2065
CLOCK_HZ = 1193182 / 17045          # the rate of made shows' clock, 70.0
LINE = re.compile(rb"CLOCKS bios (\d+) timer (\d+) retraces (\d+) reads (\d+) changes (\d+)")
QEMU_DEVICES = [("VGA", "pc"), ("cirrus-vga", "pc"), ("vmware-svga", "pc"), ("qxl-vga", "pc"),
                ("virtio-vga", "pc"), ("isa-vga", "isapc")]


class Failure(Exception):
    pass


def parse(text, engine):
    found = LINE.search(text)
    if not found:
        raise Failure(f"{engine}: CLOCKS.COM printed no figures: {text[:200]!r}")
    bios, timer, retraces, reads, changes = (int(n) for n in found.groups())
    return {"engine": engine, "bios": bios, "timer": timer, "retraces": retraces, "reads": reads,
            "changes": changes}


def on_dosbox(args, work):
    drive, captures = os.path.join(work, "c"), os.path.join(work, "captures")
    os.makedirs(drive)
    os.makedirs(captures)
    shutil.copy(args.clocks, os.path.join(drive, "CLOCKS.COM"))
    conf = os.path.join(work, "dosbox.conf")
    run_dosbox.write_dosbox_conf(conf, drive, captures, [])
    with open(conf) as f:
        text = f.read().replace("BRIMSHOW.COM\nTEXTDUMP.COM SCREEN.DAT\nexit", "CLOCKS.COM > OUT.TXT\nexit")
    with open(conf, "w") as f:
        f.write(text)
    xvfb, display = run_dosbox.start_xvfb(work, 10)
    dosbox = None
    try:
        with open(os.path.join(work, "dosbox.log"), "w") as log:
            dosbox = run_dosbox.start_process(["dosbox", "-conf", conf], log, env=dict(os.environ, DISPLAY=display))
        dosbox.wait(timeout=60)
    finally:
        run_dosbox.stop_process(dosbox)
        run_dosbox.stop_process(xvfb)
    with open(os.path.join(drive, "OUT.TXT"), "rb") as f:
        return parse(f.read(), "DOSBox 0.74 (svga_s3)")


def on_dosbox_x(args, work, machine):
    conf = "\n".join(["[sdl]", "autolock=false", "[dosbox]", f"machine={machine}", "memsize=16", "[cpu]",
                      "cycles=max", "[autoexec]", "@echo off", "mount c .", "c:", "CLOCKS.COM",
                      "TEXTDUMP.COM SCREEN.DAT", ""])
    out = os.path.join(work, "out")
    os.makedirs(out)
    job = {"engine": "dosbox-x", "conf": conf, "out": out, "wait_for": "SCREEN.DAT", "wait_bytes": 4002,
           "files": {"CLOCKS.COM": args.clocks, "TEXTDUMP.COM": args.textdump}, "shots": 0,
           "shot_interval": 1, "timeout": 60}
    with open(os.path.join(work, "job.json"), "w") as f:
        json.dump(job, f)
    result = subprocess.run([args.node, os.path.abspath(args.session), os.path.join(work, "job.json")],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure(f"DOSBox-X ({machine}): the session failed: {result.stderr.strip()[-200:]}")
    with open(os.path.join(out, "SCREEN.DAT"), "rb") as f:
        screen = f.read()
    return parse(bytes(screen[0:4000:2]), f"DOSBox-X ({machine})")


def on_qemu(args, work, device, machine):
    disk = os.path.join(work, "disk.img")
    with open(args.boot, "rb") as f, open(args.clocks, "rb") as g:
        image = boot_disk(f.read(), g.read(), command_tail([]))
    with open(disk, "wb") as f:
        f.write(image)
    qemu_args = types.SimpleNamespace(qemu=args.qemu, machine=machine, device=device)
    qemu = run_qemu.start_qemu(qemu_args, work, disk, False)
    try:
        deadline = time.monotonic() + 60
        qmp = run_qemu.Qmp(os.path.join(work, "qmp.sock"), deadline)
        qmp.execute("cont")
        run_qemu.wait_for_end(qemu, qmp, None, deadline, "while it counted")
    except run_qemu.Failure as error:
        raise Failure(f"QEMU ({device}): {error}")
    finally:
        run_dosbox.stop_process(qemu)
    with open(os.path.join(work, "console.bin"), "rb") as f:
        return parse(f.read(), f"QEMU ({device})")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--clocks", required=True, metavar="CLOCKS.COM")
    parser.add_argument("--boot", required=True, metavar="BOOT.BIN", help="the QEMU tests' boot sector")
    parser.add_argument("--textdump", required=True, metavar="TEXTDUMP.COM")
    parser.add_argument("--session", required=True, metavar="engine_session.js")
    parser.add_argument("--node", default="node")
    parser.add_argument("--qemu", default="qemu-system-i386")
    parser.add_argument("--check", action="store_true", help="the timer must keep the shows' rate")
    parser.add_argument("--work", metavar="DIR", help="keep the working folders here")
    args = parser.parse_args(argv)
    base = args.work or tempfile.mkdtemp(prefix="clocks-")
    rows = []
    try:
        runs = [("dosbox", lambda w: on_dosbox(args, w))]
        for machine in ("svga_s3", "vesa_nolfb"):
            runs.append((f"dosbox_x_{machine}", lambda w, m=machine: on_dosbox_x(args, w, m)))
        for device, machine in QEMU_DEVICES:
            runs.append((f"qemu_{device}", lambda w, d=device, m=machine: on_qemu(args, w, d, m)))
        for name, run in runs:
            work = os.path.join(base, name)
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            rows.append(run(work))
        print(f"{'engine':26} {'timer Hz':>9} {'retrace Hz':>11} {'3DAh reads/s':>13} {'bit 3 changes/s':>16}")
        for r in rows:
            seconds = r["bios"] / BIOS_HZ
            print(f"{r['engine']:26} {r['timer'] / seconds:9.1f} {r['retraces'] / seconds:11.1f} "
                  f"{r['reads'] / seconds:13.0f} {r['changes'] / seconds:16.0f}"
                  + ("   (flips on every read)" if r["changes"] == r["reads"] else ""))
        if args.check:
            for r in rows:
                rate = r["timer"] / (r["bios"] / BIOS_HZ)
                if abs(rate - CLOCK_HZ) > 0.02 * CLOCK_HZ:
                    raise Failure(f"{r['engine']}: the timer ticked at {rate:.1f} Hz, not {CLOCK_HZ:.1f}")
    except (Failure, run_dosbox.Failure) as error:
        print(f"FAIL: {error}")
        return 1
    finally:
        if not args.work:
            shutil.rmtree(base, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
