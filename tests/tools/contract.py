"""The figures the show and its tools agree on (show/contract.h), as the build writes
them into contract.json: the band's rows, the colours, the glyphs, the header's
offsets, the command tail's limit. CTest names the file in BRIMSHOW_CONTRACT for every
test; to run a test by hand, set it to build/contract.json.

    sys.path.insert(0, TOOLS); from contract import BAND_TOP_ROW, BAND_ROWS
"""

import json
import os
import sys

_path = os.environ.get("BRIMSHOW_CONTRACT")
if not _path:
    sys.exit("BRIMSHOW_CONTRACT must name the build's contract.json (build/contract.json)")
with open(_path, encoding="utf-8") as _file:
    globals().update(json.load(_file))
