// brimshow bench's figures of the core image: what a frame of its scroller costs,
// for a show of the core itself, and for a plain show laid down again in the core,
// band where it is and band across a bank boundary, and in colour (a gradient down the
// rows, the same cycling), so that the forms of the scroller stand side by side on the
// same text.
//
// A paced show's frames come a tick apart, and its clock idles in between; to count
// what a frame costs, the show is run from a copy whose pace is 0, which draws each
// frame as soon as the last is done (its clock still ticking, and counted with it), and
// whose pauses take no ticks; a show whose tune plays on at its closing screen is
// ended there by a key.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/show_probe.h"
#include "host/cli/bench.h"
#include "host/common/com_file.h"
#include "host/emulator/emulator.h"
#include "host/formats/pcx_encoder.h"
#include "show/contract.h"

namespace brimshow {

namespace {

constexpr uint32_t FRAMES_COUNTED = 400;
constexpr uint16_t SPLIT_ROW = 100;  // rows 100 to 123: a 64 KB bank ends in row 102

struct FrameCosts {
    uint64_t min = 0, median = 0, max = 0;
    size_t frames = 0;
    bool ok = false;
};

// The show drawn frame after frame as fast as the machine draws them, at -t8: its first
// frames, which take the text well into the band.
FrameCosts frame_costs(std::vector<uint8_t> show, uint16_t granularity_kb = 64) {
    FrameCosts costs;
    const size_t pace_at = CORE_PACE_OFFSET - IMAGE_ORIGIN;
    builder::AssetOffsets at;
    if (is_core_show(show) && builder::read_asset_offsets(show, at).ok()) {
        show[pace_at] = show[pace_at + 1] = 0;
        // Its pauses of no ticks, so that a frame's cost is the drawing's alone.
        for (size_t t = at.text - IMAGE_ORIGIN; t < show.size() && show[t] != TEXT_END;) {
            const uint8_t code = show[t];
            if (code == TEXT_CODE_PAUSE && t + 2 < show.size()) show[t + 1] = show[t + 2] = 0;
            t += code < FIRST_CODE ? core_text_code_bytes(code) : 1;
        }
    }
    pc::Settings settings;
    settings.granularity_kb = granularity_kb;
    pc::Machine machine(settings);
    probe::count_frames(machine, show);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.tail = " -t8";
    options.time_budget_seconds = 0;
    options.instruction_budget = 1'000'000'000;
    // A tune that plays on at the closing screen holds the show there: a key ends it,
    // once the frames are surely drawn.
    if (const uint64_t key_at = probe::closing_key_at(show, options.tail)) {
        machine.schedule_key({pc::KeyEvent::When::instruction, key_at, probe::CLOSING_KEY});
    }
    std::string error;
    if (!emu.load(show, options, error)) return costs;
    emu.stop_after_counted_stores(FRAMES_COUNTED + 1);
    const emulator::Result result = emu.run();
    const std::vector<uint64_t>& starts = emu.counted_store_instructions();
    std::vector<uint64_t> each;
    for (size_t i = 0; i + 1 < starts.size(); ++i) each.push_back(starts[i + 1] - starts[i]);
    if (each.empty() || (result.ending != emulator::Ending::paused && result.ending != emulator::Ending::program_end)) {
        return costs;
    }
    std::sort(each.begin(), each.end());
    costs = {each.front(), each[each.size() / 2], each.back(), each.size(), true};
    return costs;
}

void print_costs(const char* what, const FrameCosts& c) {
    if (!c.ok) {
        std::printf("  %-44s (the show did not run)\n", what);
        return;
    }
    std::printf("  %-44s %7llu %7llu %7llu   %.3f a band pixel at most, over %zu frames\n", what,
                static_cast<unsigned long long>(c.min), static_cast<unsigned long long>(c.median),
                static_cast<unsigned long long>(c.max), static_cast<double>(c.max) / BAND_PIXELS, c.frames);
}

// How the text is painted: in its one colour, in a gradient down its rows (the ink
// piece), or in a gradient whose colours roll once a second on the clock (the palette
// piece too).
enum class Colour { one, gradient, cycling };

// Our own show's parts laid down again in the core image: its glyphs at their 24
// pixels, its text and closing screen as they are, its band at `band_row` (the
// picture's rows there made the band's colour), its text in `colour`.
bool as_core(const std::vector<uint8_t>& plain, uint16_t band_row, std::vector<uint8_t>& core,
             Colour colour = Colour::one) {
    builder::AssetOffsets at;
    if (!builder::read_asset_offsets(plain, at).ok() || is_core_show(plain)) return false;
    auto bytes = [&](uint32_t from, uint32_t to) {
        return std::vector<uint8_t>(plain.begin() + (from - IMAGE_ORIGIN), plain.begin() + (to - IMAGE_ORIGIN));
    };
    builder::ShowParts parts;
    parts.core = true;
    parts.core_parts.band_row = band_row;
    const std::vector<uint8_t> font = bytes(at.font, at.text);
    for (size_t g = 0; g + GLYPH_BYTES <= font.size(); g += GLYPH_BYTES) {
        parts.core_parts.glyphs.push_back(
            {GLYPH_WIDTH, std::vector<uint8_t>(font.begin() + g, font.begin() + g + GLYPH_BYTES)});
    }
    parts.text = bytes(at.text, at.closing);
    parts.closing = bytes(at.closing, at.picture);
    parts.notice.assign(plain.begin() + 4, plain.begin() + 4 + NOTICE_CHARACTERS);
    while (!parts.notice.empty() && parts.notice.back() == ' ') parts.notice.pop_back();
    parts.scroll_step = static_cast<uint8_t>(builder::stored_speed(plain));
    parts.picture.assign(plain.begin() + (at.picture - IMAGE_ORIGIN), plain.end());
    if (band_row != BAND_TOP_ROW) {
        IndexedImage picture;
        picture.width = SCREEN_WIDTH;
        picture.height = SCREEN_HEIGHT;
        size_t end = 0;
        if (!decode_pcx_stream(parts.picture, PCX_HEADER_BYTES, SCREEN_PIXELS, picture.pixels, end).ok()) return false;
        picture.pixels.resize(SCREEN_PIXELS);
        picture.palette.assign(parts.picture.end() - PALETTE_BYTES, parts.picture.end());
        std::fill_n(picture.pixels.begin() + band_row * SCREEN_WIDTH, BAND_PIXELS, BACKGROUND_COLOUR);
        if (!encode_pcx(picture, "the picture", parts.picture, band_row).ok()) return false;
    }
    if (colour != Colour::one) {
        // The rows in the picture's last 24 entries, as make sets them aside.
        builder::Ink rows;
        for (int r = 0; r < GLYPH_ROWS; ++r) rows[r] = static_cast<uint8_t>(0xFF - r);
        parts.core_parts.inks = {rows};
    }
    if (colour == Colour::cycling) {
        parts.core_parts.cycle_entries.assign(parts.core_parts.inks[0].begin(), parts.core_parts.inks[0].end());
        for (int k = 0; k < 2 * GLYPH_ROWS; ++k) {
            const uint8_t level = static_cast<uint8_t>(k < GLYPH_ROWS ? k * 2 : (2 * GLYPH_ROWS - k) * 2);
            parts.core_parts.cycle_ring.insert(parts.core_parts.cycle_ring.end(), {level, 63, level});
        }
        parts.core_parts.clock_divisor = builder::CLOCK_DIVISOR;
        parts.core_parts.cycle_ticks = static_cast<uint16_t>(builder::CLOCK_HZ / (2 * GLYPH_ROWS) + 0.5);
    }
    builder::ShowLayout layout;
    return builder::build_show(parts, core, layout).ok();
}

}  // namespace

void print_core_figures(const std::vector<uint8_t>& image) {
    std::printf("the scroller's frames at -t8, drawn one after another (instructions: min, median, max)\n");
    if (!is_core_show(image)) {
        print_costs("this show, in the plain image", frame_costs(image));
        std::vector<uint8_t> core;
        if (as_core(image, BAND_TOP_ROW, core)) print_costs("the same in the core image", frame_costs(core));
        if (as_core(image, BAND_TOP_ROW, core, Colour::gradient)) {
            print_costs("... in a gradient (and colours by code)", frame_costs(core));
        }
        if (as_core(image, BAND_TOP_ROW, core, Colour::cycling)) {
            print_costs("... the gradient cycling once a second", frame_costs(core));
        }
        if (as_core(image, SPLIT_ROW, core)) {
            print_costs("... its band at row 100, across a bank", frame_costs(core));
            print_costs("... the same with 4 KB granules", frame_costs(core, 4));
        }
    } else {
        CoreTable table;
        read_core_table(image, table);
        print_costs("this show, in the core image", frame_costs(image));
        if (table.band_row != BAND_TOP_ROW) {
            std::printf("  (its band at row %u%s)\n", table.band_row,
                        (table.band_row * SCREEN_WIDTH) % 0x10000 + BAND_PIXELS > 0x10000
                            ? ", across a bank boundary with 64 KB granules: two window moves a frame"
                            : "");
        }
    }
    std::printf("\n");
}

void print_core_bytes(const std::vector<uint8_t>& image) {
    CoreTable table;
    if (!read_core_table(image, table)) return;
    std::string pieces;
    for (uint8_t bit = 0; bit < PIECE_BITS; ++bit) {
        const builder::PieceImage* piece = (table.pieces >> bit & 1) ? builder::carried_piece(bit) : nullptr;
        if (piece != nullptr)
            pieces += std::string(pieces.empty() ? "" : ", ") + piece->name + " " + std::to_string(piece->size);
    }
    const builder::ShowLayout core = builder::core_image_layout(), plain = builder::image_layout();
    std::printf("  core image                 %6zu   (the plain image's %zu and %zu more)\n", core.image_bytes,
                plain.image_bytes, core.image_bytes - plain.image_bytes);
    std::printf("  pieces                       %s\n", pieces.empty() ? "none" : pieces.c_str());
}

}  // namespace brimshow
