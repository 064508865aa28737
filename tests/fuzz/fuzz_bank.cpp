// WAD files and GENMIDI banks: read, or refused with a message naming the byte.
#include "fuzz_input.h"
#include "host/music/genmidi.h"

// Whether a library call did what was asked, with its words in `error` when not.
static bool ok(const brimshow::Diagnostics& d, std::string& error) {
    error = brimshow::diagnostics_text(d);
    return d.ok();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace brimshow::music;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<WadLump> lumps;
    std::string error;
    if (ok(read_wad_directory(bytes, "f.wad", lumps), error)) {
        for (const WadLump& l : lumps) {
            fuzz::require(l.offset <= bytes.size() && l.size <= bytes.size() - l.offset, "lumps lie in the file");
            fuzz::require(l.name.size() <= 8, "lump names of 8 bytes at most");
        }
    }
    Bank bank;
    if (ok(read_bank(bytes, "f.wad", bank), error)) {
        for (const BankInstrument& n : bank.instruments) {
            fuzz::require(n.name.size() <= 32, "names of 32 bytes at most");
            fuzz::require(n.carrier.level < 64 && n.modulator.level < 64, "levels of six bits");
        }
    } else {
        fuzz::require(!error.empty() && error.find('\0') == std::string::npos, "a refusal has a message");
    }
    return 0;
}
