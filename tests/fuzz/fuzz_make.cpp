// `brimshow make` end to end: a flags byte, then the picture, the text, and if they
// are there the closing screen, the font, the program's name and a MIDI file, parted
// by the separator (an empty closing screen, font or MIDI file is none, so that what
// follows can come without them). Pictures are kept to the screen's size, so that each
// run stays fast. The music is read as make reads MIDI, through our driver and the
// carried bank, and plays once, looped or until the text ends by its length.
#include "fuzz_input.h"
#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/common/dos_names.h"
#include "host/music/opl_driver.h"
#include "show/contract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    const std::vector<std::string> parts = fuzz::split(data + 1, size - 1, 6);
    if (parts.size() < 2) return 0;
    uint64_t pixels = 0;
    if (!fuzz::picture_size(parts[0], pixels) || pixels > 640u * 480u) return 0;

    builder::MakeRequest request;
    request.picture = {"p.png", parts[0]};
    request.text = {"t.txt", parts[1]};
    if (parts.size() > 2 && !parts[2].empty()) request.closing = {"c.txt", parts[2]};
    if (parts.size() > 3 && !parts[3].empty()) request.font = {"f.txt", parts[3]};
    if (parts.size() > 4) request.program_name = parts[4];
    if (parts.size() > 5 && !parts[5].empty()) {
        request.music_name = "m.mid";
        request.music_loop = static_cast<builder::MusicLoop>(parts[5].size() % 3);
        if (const brimshow::Diagnostics problems =
                brimshow::music::drive_midi_file(parts[5], "m.mid", request.music, request.music_notes);
            !problems.ok()) {
            fuzz::require_refusal(problems);
            return 0;
        }
    }
    request.fit = static_cast<brimshow::Fit>((flags & 3) % 3);
    request.dither = (flags & 4) == 0;
    request.padding = (flags & 16) == 0;
    request.colours = (flags & 32) != 0 ? 2 + flags % 64 : 0;
    request.scroll_step = static_cast<uint8_t>(1 + (flags >> 6));
    request.band_colour_given = request.text_colour_given = (flags & 128) != 0;
    request.text_colour = {flags, static_cast<uint8_t>(~flags), 0};
    builder::MakeResult result;
    if (const brimshow::Diagnostics problems = builder::make_show(request, result); !problems.ok()) {
        fuzz::require_refusal(problems);
        fuzz::require(result.com.empty(), "a refusal makes nothing");
        return 0;
    }
    fuzz::require(result.com.size() <= 0x10000 - 0x100 && result.layout.headroom >= 0, "a show fits its segment");
    fuzz::require(!request.closing.name.empty() || brimshow::dos_printed_name_problem(request.program_name).empty(),
                  "the neutral closing screen tells to type only a name DOS starts as it stands");
    builder::AssetOffsets offsets;
    fuzz::require(builder::read_asset_offsets(result.com, offsets).ok(), "a made show's table reads back");
    builder::ShowMusic music;
    fuzz::require(builder::read_show_music(result.com, music) == !request.music_name.empty(),
                  "a show carries a tune when it was given music, and only then");
    return 0;
}
