// The effects on the real binary, against what make laid down: the fades' DAC
// registers tick by tick, every frame where make's model of the scroll puts it (the
// pauses, paces and the text starting again among them), every band pixel in its
// ink's palette entry, the colour cycle's turns, the colour closing screen's cells,
// and Esc at random moments of a fade and a pause.
//
// These run on the shows that BRIMSHOW_TEST_SHOW names, made with effects, and each
// is skipped where its effect is not in the show.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/builder/builder.h"
#include "host/builder/pieces.h"
#include "host/common/com_file.h"
#include "show/contract.h"
#include "show_runner.h"

namespace binary {
namespace {

constexpr uint8_t ESC = 0x01;
constexpr uint8_t TIMER_VECTOR = 0x08;
constexpr uint16_t SET_TEXT_MODE = 0x0003;

// The show as make laid it down: its table, its effects read back from its pieces, its
// palette as the DAC takes it, its text and glyphs, and make's model of its scroll.
struct Show {
    CoreTable table{};
    builder::CoreParts effects;
    std::vector<uint8_t> palette;  // 768 six-bit components
    std::vector<uint8_t> text;     // to the "$"
    std::vector<uint8_t> widths;   // by code from 30h
    std::vector<uint32_t> columns;
    std::vector<uint8_t> ink_of_column;      // the ink each column of the text is painted in
    std::map<size_t, uint32_t> code_column;  // where each text code stands: the column of the glyph after it
    uint32_t band = 0;
};

const Show& show() {
    static const Show s = [] {
        Show made;
        const auto& com = com_image();
        if (!brimshow::read_core_table(com, made.table) || !builder::read_effects(com, made.effects)) return made;
        builder::AssetOffsets at;
        if (!builder::read_asset_offsets(com, at).ok()) return made;
        for (uint32_t i = 0; i < PALETTE_BYTES; ++i) made.palette.push_back(com[at.palette - IMAGE_ORIGIN + i] >> 2);
        uint8_t ink = 0;
        for (size_t t = at.text - IMAGE_ORIGIN; com[t] != TEXT_END;) {
            const uint8_t code = com[t];
            const uint8_t bytes = code < FIRST_CODE ? core_text_code_bytes(code) : 1;
            made.text.insert(made.text.end(), com.begin() + t, com.begin() + t + bytes);
            if (code == TEXT_CODE_INK) ink = com[t + 1];
            if (code < FIRST_CODE)
                made.code_column[made.text.size() - bytes] = static_cast<uint32_t>(made.ink_of_column.size());
            if (code >= FIRST_CODE) {
                const uint8_t width = com[at.font - IMAGE_ORIGIN + (code - FIRST_CODE) * CORE_GLYPH_ENTRY_BYTES + 2];
                if (made.widths.size() <= code - FIRST_CODE) made.widths.resize(code - FIRST_CODE + 1);
                made.widths[code - FIRST_CODE] = width;
                made.ink_of_column.insert(made.ink_of_column.end(), width, ink);
            }
            t += bytes;
        }
        made.text.push_back(TEXT_END);
        made.columns = builder::core_text_columns(com);
        made.band = static_cast<uint32_t>(made.table.band_row) * SCREEN_WIDTH;
        return made;
    }();
    return s;
}

// make's model of the scroll, frame by frame, at -tX of `multiple`.
builder::CoreScrollRun model(uint8_t multiple) {
    const bool clock = show().table.pace != 0;
    return builder::run_core_scroll(show().text, show().widths,
                                    clock ? static_cast<uint32_t>(show().table.pace) * multiple : multiple, clock,
                                    multiple, true);
}

#define SKIP_UNLESS(what, why)                                                                      \
    if (!brimshow::is_core_show(com_image()) || !(what)) GTEST_SKIP() << "the show has no " << why; \
    static_assert(true)

// The instruction counts of the timer interrupts that the show's own handler took.
std::vector<uint64_t> ticks_of(const pc::Machine& machine) {
    std::vector<uint64_t> ticks;
    for (const pc::InterruptDelivery& d : machine.interrupts()) {
        if (d.vector == TIMER_VECTOR && d.to_program) ticks.push_back(d.at);
    }
    return ticks;
}

// How many of `ticks` came before `at`.
size_t ticks_before(const std::vector<uint64_t>& ticks, uint64_t at) {
    return static_cast<size_t>(std::lower_bound(ticks.begin(), ticks.end(), at) - ticks.begin());
}

uint64_t text_mode_at(const pc::Machine& machine) {
    for (const pc::ServiceCall& call : machine.calls()) {
        if (call.interrupt == 0x10 && call.ax == SET_TEXT_MODE) return call.instructions;
    }
    return UINT64_MAX;
}

// The DAC's port writes in the groups that the ticks part them into: each group the
// writes made between one tick and the next (the first, those before any tick).
std::vector<std::vector<pc::DacWrite>> writes_by_tick(const pc::Machine& machine, const std::vector<uint64_t>& ticks) {
    std::map<size_t, std::vector<pc::DacWrite>> groups;
    for (const pc::DacWrite& w : machine.dac_port_writes()) groups[ticks_before(ticks, w.at)].push_back(w);
    std::vector<std::vector<pc::DacWrite>> out;
    for (auto& [tick, writes] : groups) out.push_back(std::move(writes));
    return out;
}

// Whether a group writes all 256 registers in order with the palette at `level` of
// 256; says where it does not.
::testing::AssertionResult palette_at(const std::vector<pc::DacWrite>& step, uint32_t level) {
    if (step.size() != pc::DAC_REGISTERS) {
        return ::testing::AssertionFailure() << step.size() << " registers written, not 256";
    }
    for (size_t i = 0; i < step.size(); ++i) {
        const uint8_t* v = &show().palette[3 * i];
        const uint8_t want[3] = {static_cast<uint8_t>(v[0] * level >> 8), static_cast<uint8_t>(v[1] * level >> 8),
                                 static_cast<uint8_t>(v[2] * level >> 8)};
        if (step[i].index != i || step[i].red != want[0] || step[i].green != want[1] || step[i].blue != want[2]) {
            return ::testing::AssertionFailure()
                   << "register " << int{step[i].index} << " is " << int{step[i].red} << "," << int{step[i].green}
                   << "," << int{step[i].blue} << " where the palette at " << level << "/256 gives " << int{want[0]}
                   << "," << int{want[1]} << "," << int{want[2]} << " for register " << i;
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(EffectsFade, EachTickOfAFadeWritesTheWholePaletteAtItsLevel) {
    const builder::CoreParts& e = show().effects;
    SKIP_UNLESS(e.fade_in_ticks != 0 || e.fade_out_ticks != 0, "fade");
    SKIP_UNLESS(e.cycle_ticks == 0, "fade alone (its colour cycle writes the DAC too)");
    ShowSetup setup;
    setup.tail = " -t8";
    setup.count_instructions = false;
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
    const auto ticks = ticks_of(*run.machine);
    const auto steps = writes_by_tick(*run.machine, ticks);
    const auto& frames = run.emulator->counted_store_instructions();
    ASSERT_FALSE(frames.empty());
    size_t s = 0;
    if (e.fade_in_ticks != 0) {
        // Black before the picture, then a step a tick, the last the palette itself,
        // all of it before the first frame, and no BIOS load of the palette.
        ASSERT_GE(steps.size(), e.fade_in_ticks + 1u);
        EXPECT_TRUE(palette_at(steps[0], 0)) << "the DAC before the picture";
        for (const pc::ServiceCall& call : run.machine->calls()) EXPECT_NE(call.ax, 0x1012) << "a BIOS palette load";
        const size_t first_tick = ticks_before(ticks, steps[1].front().at);
        for (uint32_t k = 1; k <= e.fade_in_ticks; ++k, ++s) {
            SCOPED_TRACE("fade-in step " + std::to_string(k));
            ASSERT_TRUE(palette_at(steps[k], k * 256 / e.fade_in_ticks));
            EXPECT_EQ(ticks_before(ticks, steps[k].front().at), first_tick + k - 1) << "a step a tick";
        }
        EXPECT_LT(steps[e.fade_in_ticks].back().at, frames.front()) << "the scroll waits for the fade";
        ++s;
    }
    // Nothing writes the DAC while the text scrolls; the fade-out starts after the last
    // frame, and ends before text mode, after which the DAC is left alone.
    const uint64_t text_mode = text_mode_at(*run.machine);
    if (e.fade_out_ticks != 0) {
        ASSERT_EQ(steps.size(), s + e.fade_out_ticks);
        EXPECT_GT(steps[s].front().at, frames.back());
        for (uint32_t k = 1; k <= e.fade_out_ticks; ++k) {
            SCOPED_TRACE("fade-out step " + std::to_string(k));
            ASSERT_TRUE(palette_at(steps[s + k - 1], (e.fade_out_ticks - k) * 256 / e.fade_out_ticks));
        }
    } else {
        EXPECT_EQ(steps.size(), s);
    }
    EXPECT_LT(run.machine->dac_port_writes().back().at, text_mode);
}

// Whether a frame's band is the text at `position`, every pixel in its ink's entry for
// its row or in the band's colour; says where it is not.
::testing::AssertionResult inked_at(const std::vector<pc::Store>& frame, size_t position) {
    const Show& s = show();
    for (const pc::Store& store : frame) {
        const uint32_t at = store.linear - s.band;
        const uint32_t x = at % SCREEN_WIDTH, r = at / SCREEN_WIDTH;
        const size_t column = position + x;
        uint8_t want = BACKGROUND_COLOUR;
        if (column < s.columns.size() && (s.columns[column] >> r & 1)) {
            want = s.effects.inks.empty() ? TEXT_COLOUR : s.effects.inks.at(s.ink_of_column[column])[r];
        }
        if (store.value != want) {
            return ::testing::AssertionFailure() << "band pixel (" << x << ", " << r << ") is " << int{store.value}
                                                 << " where the text " << position << " pixels in has " << int{want};
        }
    }
    return ::testing::AssertionSuccess();
}

// The frames of a run from the stores that the machine recorded, past the picture's
// where the record holds it: the decoder stores the screen's pixels in order, from the
// first to the last.
std::vector<std::vector<pc::Store>> frames_of(const pc::Machine& machine) {
    const auto& stores = machine.stores();
    size_t from = 0;
    if (!stores.empty() && stores.front().linear == 0) {
        while (from < stores.size() && stores[from].linear != SCREEN_PIXELS - 1) ++from;
        ++from;
    }
    std::vector<std::vector<pc::Store>> frames;
    for (size_t i = from; i < stores.size(); ++i) {
        if (stores[i].linear == show().band) frames.emplace_back();
        if (!frames.empty()) frames.back().push_back(stores[i]);
    }
    return frames;
}

// Every frame of a round where make's model puts it: its place in the text and its
// tick; each pause a frame's standing still for its ticks with a keyboard poll a tick;
// each pixel in its ink. A text that starts again is followed into its second round.
// At -t8, in windows of frames short enough for the machine's record of stores.
TEST(EffectsScroll, EveryFrameStandsWhereTheModelPutsItInItsInks) {
    const Show& s = show();
    SKIP_UNLESS(s.effects.text_codes || !s.effects.inks.empty(), "codes or inks");
    constexpr uint32_t WINDOW = 100;
    const builder::CoreScrollRun round = model(8);
    ASSERT_GE(round.frames, 20u);
    // Past the round's end, into the next, for a text that starts again.
    const uint32_t total = round.again ? round.frames + 40 : round.frames;
    size_t pauses = 0, codes_seen = 0, checked = 0;
    for (uint32_t from = 0; from + 1 < total; from += WINDOW) {
        ShowSetup setup;
        setup.tail = " -t8";
        setup.record_stores = true;
        setup.record_from_frame = from;
        setup.stop_after_frames = std::min(total, from + WINDOW + 1);
        ShowRun run = run_show(setup);
        ASSERT_TRUE(run.result.ending == emulator::Ending::paused || run.result.ending == emulator::Ending::program_end)
            << run.result.message;
        const auto frames = frames_of(*run.machine);
        const auto& starts = run.emulator->counted_store_instructions();
        const auto ticks = ticks_of(*run.machine);
        ASSERT_GE(frames.size() + 1, setup.stop_after_frames - from);
        const size_t first_tick = ticks_before(ticks, starts[0]);
        const auto& polls = run.machine->poll_instructions();
        for (size_t k = 0; k + 1 < frames.size(); ++k) {
            const size_t f = from + k;
            // The second round's frames stand where the first's after the first do: the
            // text moved on from its start once the frame that took the code was drawn.
            const bool second_round = f >= round.frames;
            const builder::CoreScrollRun::Frame& m = round.each[second_round ? f - round.frames + 1 : f];
            SCOPED_TRACE("frame " + std::to_string(f) + (second_round ? " (the second round)" : ""));
            ASSERT_EQ(frames[k].size(), BAND_PIXELS);
            ASSERT_TRUE(inked_at(frames[k], m.position));
            ++checked;
            if (s.table.pace != 0 && !second_round) {
                // The show reads its clock a few hundred instructions before the frame's
                // first store; a tick in between belongs to the next frame.
                const size_t t = ticks_before(ticks, starts[f]) - first_tick;
                EXPECT_TRUE(t == m.tick || t == m.tick + 1) << t << " ticks where the model has " << m.tick;
            }
            if (m.code == SIZE_MAX || second_round) continue;
            ++codes_seen;
            // The code came in at the band's right edge in this frame: it stands within
            // the band, and stood past it in the frame before, unless that frame handed
            // over a code of its own.
            const uint32_t column = s.code_column.at(m.code);
            EXPECT_LT(column, m.position + SCREEN_WIDTH);
            if (f > 0 && round.each[f - 1].code == SIZE_MAX) {
                EXPECT_GE(column, round.each[f - 1].position + SCREEN_WIDTH);
            }
            if (s.text[m.code] == TEXT_CODE_PAUSE) {
                const uint32_t pause = s.text[m.code + 1] | s.text[m.code + 2] << 8;
                const size_t gap = ticks_before(ticks, starts[f + 1]) - ticks_before(ticks, starts[f]);
                EXPECT_GE(gap, pause) << "the text stood still for fewer ticks than its pause";
                EXPECT_LE(gap, pause + 2u);
                const size_t polled = static_cast<size_t>(std::lower_bound(polls.begin(), polls.end(), starts[f + 1]) -
                                                          std::lower_bound(polls.begin(), polls.end(), starts[f]));
                EXPECT_GE(polled, pause) << "a poll each tick of the pause";
                EXPECT_LE(polled, pause + 1u);
                ++pauses;
            }
        }
    }
    EXPECT_GT(codes_seen, 0u);
    EXPECT_EQ(checked + 1, total) << "every frame but the last, whose band meets the text's end";
}

// A pause and a fade-in answer Esc at once: the show ends within a few ticks of Esc
// (and its fade-out), with the BIOS's rate and handler back, and the DAC black after a
// fade-out, and left alone once text mode is set.
TEST(EffectsEsc, EscDuringAFadeOrAPauseEndsTheShowAtOnce) {
    const Show& s = show();
    SKIP_UNLESS(s.effects.fade_in_ticks != 0 || s.effects.text_codes, "fade-in or pause");
    ShowSetup plain;
    plain.count_instructions = false;
    const builder::CoreScrollRun round = model(1);
    plain.stop_after_frames = round.frames;
    ShowRun whole = run_show(plain);
    const auto ticks = ticks_of(*whole.machine);
    const auto& frames = whole.emulator->counted_store_instructions();
    ASSERT_FALSE(frames.empty());
    const double per_tick = brimshow::DEFAULT_MACHINE.mips * 1e6 * s.table.clock_divisor / TIMER_INPUT_HZ;
    // The moments: during the fade-in, from the first tick to the first frame; during
    // each pause, from its frame to the next.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    if (s.effects.fade_in_ticks != 0) spans.emplace_back(ticks.front(), frames.front());
    for (size_t f = 0; f + 1 < round.each.size() && f + 1 < frames.size(); ++f) {
        if (round.each[f].code != SIZE_MAX && s.text[round.each[f].code] == TEXT_CODE_PAUSE) {
            spans.emplace_back(frames[f], frames[f + 1]);
        }
    }
    ASSERT_FALSE(spans.empty());
    pc::Machine fresh;
    emulator::Emulator untouched(fresh);
    std::string error;
    ASSERT_TRUE(untouched.load(com_image(), emulator::Options(), error)) << error;
    const std::vector<uint8_t> bios_vector = untouched.read_memory(4 * TIMER_VECTOR, 4);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (const auto& [from, to] : spans) {
        for (int i = 0; i < 3; ++i) {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint64_t at = from + (seed >> 33) % (to - from);
            SCOPED_TRACE("Esc down at instruction " + std::to_string(at));
            ShowSetup setup;
            setup.count_instructions = false;
            setup.keys = {{pc::KeyEvent::When::instruction, at, ESC}};
            ShowRun run = run_show(setup);
            ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
            EXPECT_EQ(run.machine->pit_counter(0).written_divisor(), 65536u) << "the BIOS's rate";
            EXPECT_EQ(run.emulator->read_memory(4 * TIMER_VECTOR, 4), bios_vector) << "the BIOS's handler";
            // The next poll is at the next tick; then the fade-out, if any.
            const uint64_t text_mode = text_mode_at(*run.machine);
            EXPECT_LT(text_mode, at + static_cast<uint64_t>((s.effects.fade_out_ticks + 3) * per_tick))
                << "the show went on after Esc";
            if (at < frames.front()) EXPECT_EQ(probe::frames(*run.machine), 0u) << "a frame after Esc in the fade-in";
            const auto& writes = run.machine->dac_port_writes();
            if (!writes.empty()) EXPECT_LT(writes.back().at, text_mode) << "the DAC written in text mode";
            if (s.effects.fade_out_ticks != 0) {
                ASSERT_GE(writes.size(), 256u);
                for (size_t r = writes.size() - 256; r < writes.size(); ++r) {
                    ASSERT_EQ(writes[r].red | writes[r].green | writes[r].blue, 0) << "the DAC after the fade-out";
                }
            }
        }
    }
}

// The cycle turns its ring through its entries once every cycle_ticks ticks, in order.
TEST(EffectsCycle, TheTextsColoursTurnOnceEveryTicksOfTheirCycle) {
    const builder::CoreParts& e = show().effects;
    SKIP_UNLESS(e.cycle_ticks != 0, "colour cycle");
    ShowSetup setup;
    setup.count_instructions = false;
    setup.stop_after_frames = 300;
    ShowRun run = run_show(setup);
    const auto ticks = ticks_of(*run.machine);
    const size_t n = e.cycle_ring.size() / 3, m = e.cycle_entries.size();
    // The writes outside a fade: m registers a turn, each the ring's colour that its
    // place and the turn give it.
    std::vector<std::vector<pc::DacWrite>> turns;
    for (auto& group : writes_by_tick(*run.machine, ticks)) {
        if (group.size() == m) turns.push_back(group);
    }
    ASSERT_GE(turns.size(), 10u);
    // Which turn a group of writes shows: the one that gives every entry its colour.
    auto turn_of = [&](const std::vector<pc::DacWrite>& writes) {
        for (size_t turn = 0; turn < n; ++turn) {
            bool all = true;
            for (size_t i = 0; i < m && all; ++i) {
                const uint8_t* c = &e.cycle_ring[3 * ((turn + i) % n)];
                all = writes[i].index == e.cycle_entries[i] && writes[i].red == c[0] && writes[i].green == c[1] &&
                      writes[i].blue == c[2];
            }
            if (all) return turn;
        }
        return n;
    };
    const size_t first_turn = turn_of(turns[0]);
    ASSERT_LT(first_turn, n) << "colours that no turn of the ring gives";
    for (size_t k = 1; k < turns.size(); ++k) {
        SCOPED_TRACE("turn " + std::to_string(k));
        EXPECT_EQ(turn_of(turns[k]), (first_turn + k) % n) << "a turn at a time, each as the ring gives it";
        EXPECT_EQ(ticks_before(ticks, turns[k][0].at) - ticks_before(ticks, turns[k - 1][0].at), e.cycle_ticks);
    }
}

// The colour closing screen: the text screen holds the art's cells as make laid them
// down, DOS printed nothing, the cursor stands below the art, and blink is as the art
// asks, after the end of the text and after Esc alike.
TEST(EffectsClosing, TheTextScreenHoldsTheArtsCellsWithTheCursorBelow) {
    const builder::CoreParts& e = show().effects;
    SKIP_UNLESS(!e.colour_closing.empty(), "colour closing screen");
    const auto cells = colour_closing_cells(e.colour_closing);
    ASSERT_EQ(cells.size() % 80, 0u);
    for (bool esc : {false, true}) {
        SCOPED_TRACE(esc ? "Esc" : "the end of the text");
        ShowSetup setup;
        setup.tail = " -t8";
        setup.count_instructions = false;
        if (esc) setup.keys = {{pc::KeyEvent::When::poll, 3, ESC}};
        ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
        EXPECT_TRUE(run.machine->console_bytes().empty()) << "DOS printed the closing text";
        const pc::TextScreen& screen = run.machine->text_screen();
        for (size_t c = 0; c < screen.size(); ++c) {
            const std::pair<uint8_t, uint8_t> want = c < cells.size() ? cells[c] : std::pair<uint8_t, uint8_t>{' ', 7};
            ASSERT_EQ(screen[c].character, want.first) << "row " << c / 80 << " column " << c % 80;
            ASSERT_EQ(screen[c].attribute, want.second) << "row " << c / 80 << " column " << c % 80;
        }
        EXPECT_EQ(run.machine->cursor_row(), e.colour_closing[1]);
        EXPECT_EQ(run.machine->cursor_column(), 0);
        EXPECT_EQ(static_cast<int>(std::min<size_t>(cells.size() / 80, 24)), e.colour_closing[1]);
        EXPECT_EQ(run.machine->console().blink(), (e.colour_closing[0] & 1) == 0);
    }
}

}  // namespace
}  // namespace binary
