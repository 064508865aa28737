"""The boot disk that starts one DOS .COM under our loader (boot.S beside this file).

Sector 0 is the loader; from sector 1 on stands the program's 64 KB segment as DOS
would lay it down, from offset 0: 128 zero bytes where the loader writes the rest of
the PSP, the command tail's length at 80h and its text from 81h, zeros to 100h, then
the .COM. The disk ends with the sector that holds the .COM's last byte: its size is
how the loader knows how much to read.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from contract import DOS_TAIL_MAX_BYTES as MOST_TAIL  # noqa: E402  what a PSP holds besides the tail's CR
from contract import IMAGE_ORIGIN as IMAGE_AT, MAX_COM_BYTES as MOST_COM  # noqa: E402
from contract import PSP_TAIL_LENGTH_OFFSET as TAIL_AT  # noqa: E402

SECTOR = 512


class DiskError(ValueError):
    """A program or tail that DOS could not start; the message says which."""


def command_tail(arguments):
    """The tail as DOS passes it: a blank before each argument."""
    return "".join(" " + a for a in arguments)


def boot_disk(loader, com, tail):
    """The disk's bytes: `loader` (one sector), `com` started with `tail` (a str)."""
    if len(loader) != SECTOR or loader[-2:] != b"\x55\xaa":
        raise DiskError(f"the loader is {len(loader)} bytes, not one boot sector")
    if len(com) > MOST_COM:
        raise DiskError(f"{len(com)} bytes, more than the {MOST_COM} a .COM may have")
    text = tail.encode("ascii", errors="replace")
    if len(text) > MOST_TAIL or any(b < 0x20 or b > 0x7E for b in text):
        raise DiskError(f"the command tail {tail!r} is not what DOS takes: printable ASCII, "
                        f"at most {MOST_TAIL} bytes")
    segment = bytearray(IMAGE_AT)
    segment[TAIL_AT] = len(text)
    segment[TAIL_AT + 1:TAIL_AT + 1 + len(text)] = text
    segment += com
    segment += bytes(-len(segment) % SECTOR)
    return bytes(loader) + bytes(segment)
