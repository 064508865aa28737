// A show of the core image on the real binary: every frame's band against the text
// the show carries, at the position its pace and the ticks of its clock give; one
// keyboard poll a glyph; the length make predicts; the band across a bank boundary at
// any granularity; and every way out putting the timer and its vector back.
//
// These run on the show that BRIMSHOW_TEST_SHOW names (a made show of the core image)
// and are skipped on the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/runs.h"
#include "host/common/com_file.h"
#include "show/contract.h"
#include "show_runner.h"

namespace binary {
namespace {

constexpr uint8_t ESC = 0x01;
constexpr uint8_t TIMER_VECTOR = 0x08;

struct Core {
    CoreTable table{};
    std::vector<uint32_t> columns;  // the text as its band shows it, padding and all
    uint32_t band = 0;              // the band's first pixel in video memory
};

const Core& core() {
    static const Core c = [] {
        Core made;
        brimshow::read_core_table(com_image(), made.table);
        made.columns = builder::core_text_columns(com_image());
        made.band = static_cast<uint32_t>(brimshow::band_row_of(com_image())) * SCREEN_WIDTH;
        return made;
    }();
    return c;
}

#define SKIP_UNLESS_CORE()                                                                        \
    if (!brimshow::is_core_show(com_image())) GTEST_SKIP() << "the plain image: no core to test"; \
    static_assert(true)

#define SKIP_UNLESS_PACED()                                                              \
    SKIP_UNLESS_CORE();                                                                  \
    if (core().table.pace == 0) GTEST_SKIP() << "frames as they come: no clock to test"; \
    static_assert(true)

// Band pixel (x, r) with the band's left edge `position` pixels into the text.
uint8_t predicted(size_t position, uint32_t x, uint32_t r) {
    const size_t column = position + x;
    return column < core().columns.size() && (core().columns[column] >> r & 1) ? TEXT_COLOUR : BACKGROUND_COLOUR;
}

// Whether a whole frame's band is the text with the band's left edge `position`
// pixels into it; says where it is not.
::testing::AssertionResult shows_text_at(const std::vector<pc::Store>& frame, size_t position) {
    for (const pc::Store& store : frame) {
        const uint32_t at = store.linear - core().band;
        const uint32_t x = at % SCREEN_WIDTH, r = at / SCREEN_WIDTH;
        if (store.value != predicted(position, x, r)) {
            return ::testing::AssertionFailure()
                   << "band pixel (" << x << ", " << r << ") is " << int{store.value} << " where the text " << position
                   << " pixels in has " << int{predicted(position, x, r)};
        }
    }
    return ::testing::AssertionSuccess();
}

// The frames of a run, each the stores from one store into the band's first pixel to
// the next, from the end of the picture on where the log holds the picture: the
// decoder stores the screen's pixels in order, from the first to the last.
std::vector<std::vector<pc::Store>> frames_of(const pc::Machine& machine) {
    const auto& stores = machine.stores();
    size_t from = 0;
    if (!stores.empty() && stores.front().linear == 0) {
        while (from < stores.size() && stores[from].linear != SCREEN_PIXELS - 1) ++from;
        ++from;
    }
    std::vector<std::vector<pc::Store>> frames;
    for (size_t i = from; i < stores.size(); ++i) {
        if (stores[i].linear == core().band) frames.emplace_back();
        if (!frames.empty()) frames.back().push_back(stores[i]);
    }
    return frames;
}

// How many timer interrupts the program's own handler had taken before `instruction`.
uint64_t ticks_before(const pc::Machine& machine, uint64_t instruction) {
    uint64_t n = 0;
    for (const pc::InterruptDelivery& d : machine.interrupts()) {
        if (d.at < instruction && d.vector == TIMER_VECTOR && d.to_program) ++n;
    }
    return n;
}

struct PaceCase {
    const char* tail;
    uint32_t multiple;
    double mips;
};

class Pace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(Pace, EachFrameStandsWhereItsTicksPutTheText) {
    SKIP_UNLESS_PACED();
    const PaceCase& c = GetParam();
    const uint32_t step = core().table.pace * c.multiple;
    ShowSetup setup;
    setup.tail = c.tail;
    setup.mips = c.mips;
    setup.record_stores = true;
    probe::ShowLength length;
    ASSERT_TRUE(probe::show_length(com_image(), c.tail, length));
    ASSERT_GE(length.frames, 20u);
    // 90 frames where the text is in the band, near the end, which a machine that draws
    // a frame a tick reaches in length.frames; a slower one's first 90.
    const uint32_t last = length.frames - 1;
    const uint32_t from = c.mips < 2 ? 1 : std::min<uint32_t>(last > 90 ? last - 90 : 1, length.frames / 2);
    setup.record_from_frame = from;
    setup.stop_after_frames = std::min<uint32_t>(from + 90, last);
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
    const auto frames = frames_of(*run.machine);
    const auto& starts = run.emulator->counted_store_instructions();
    ASSERT_EQ(frames.size(), setup.stop_after_frames - from);
    const uint64_t first_ticks = ticks_before(*run.machine, starts[0]);
    uint64_t previous_ticks = 0;
    size_t previous = 0;
    bool inked = false;
    for (size_t f = 0; f + 1 < frames.size(); ++f) {
        const size_t frame = from + f;
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_EQ(frames[f].size(), BAND_PIXELS);
        std::set<uint32_t> seen;
        for (const pc::Store& store : frames[f]) {
            ASSERT_GE(store.linear, core().band);
            ASSERT_LT(store.linear, core().band + BAND_PIXELS);
            ASSERT_TRUE(seen.insert(store.linear).second) << "written twice: " << store.linear;
            inked = inked || store.value == TEXT_COLOUR;
        }
        // The frame follows the ticks that had come when it began, since the scroll's
        // first frame: a tick a frame at most, the text a whole pixel on each. The show
        // reads its clock a few hundred instructions before the frame's first store; a
        // tick that comes in between counts for the next frame.
        uint64_t ticks = ticks_before(*run.machine, starts[frame]) - first_ticks;
        size_t p = static_cast<size_t>(ticks * step / 256);
        if (!shows_text_at(frames[f], p) && ticks > previous_ticks + 1) {
            --ticks;
            p = static_cast<size_t>(ticks * step / 256);
        }
        ASSERT_TRUE(shows_text_at(frames[f], p)) << ticks << " ticks";
        if (f > 0) {
            EXPECT_GT(ticks, previous_ticks) << "two frames in one tick";
            EXPECT_GT(p, previous) << "a frame that did not move";
            // A machine that draws a frame in less than a tick's time draws one in every
            // tick that moves the text.
            if (c.mips >= 2 && (ticks - 1) * step / 256 != previous) EXPECT_EQ(ticks, previous_ticks + 1);
        }
        previous_ticks = ticks, previous = p;
    }
    EXPECT_TRUE(inked) << "these frames should show text";
}

// At -t1 on the default machine, and on machines too slow to draw a frame a tick:
// the pace is kept with fewer frames.
INSTANTIATE_TEST_SUITE_P(Speeds, Pace,
                         ::testing::Values(PaceCase{"", 1, brimshow::DEFAULT_MACHINE.mips}, PaceCase{" -t2", 2, 54},
                                           PaceCase{" -t8", 8, 54}, PaceCase{" -tH", 24, 54}, PaceCase{"", 1, 4.8},
                                           PaceCase{" -t4", 4, 1.2}),
                         [](const auto& info) {
                             return "times_" + std::to_string(info.param.multiple) + "_at_" +
                                    std::to_string(static_cast<int>(info.param.mips * 10)) + "_tenths_mips";
                         });

TEST(PaceLength, TheScrollTakesTheTicksMakePredictsAndPollsOnceAGlyph) {
    SKIP_UNLESS_PACED();
    for (const char* tail : {"", " -t4"}) {
        SCOPED_TRACE(tail);
        probe::ShowLength length;
        ASSERT_TRUE(probe::show_length(com_image(), tail, length));
        ShowSetup setup;
        setup.tail = tail;
        setup.count_instructions = true;
        ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
        const auto& starts = run.emulator->counted_store_instructions();
        ASSERT_EQ(starts.size(), probe::frames(*run.machine));
        // The last frame is the one that meets the text's end.
        EXPECT_EQ(ticks_before(*run.machine, starts.back()) - ticks_before(*run.machine, starts.front()), length.ticks);
        EXPECT_EQ(probe::frames(*run.machine), length.frames);
        // The scroll's polls: a show with music looks at the keyboard at its closing
        // screen too, while the tune plays on.
        uint64_t closing = UINT64_MAX;
        for (const pc::ServiceCall& call : run.machine->calls()) {
            if (call.interrupt == 0x10 && call.ax == 0x0003) closing = call.instructions;
        }
        const auto& polled = run.machine->poll_instructions();
        EXPECT_EQ(std::count_if(polled.begin(), polled.end(), [&](uint64_t at) { return at < closing; }), length.polls);
        EXPECT_FALSE(run.machine->in_show_mode()) << "the closing screen follows";
    }
}

// A paced show lasts its seconds on every machine, so a faster one runs more
// instructions in it: run and record, given no budget, give each machine what the show
// needs there. The budget measured on the default machine ran out on a Pentium's.
TEST(PaceLength, EveryMachineRunsTheWholeShowWithinItsOwnBudget) {
    SKIP_UNLESS_PACED();
    for (const brimshow::Machine& m : brimshow::MACHINES) {
        SCOPED_TRACE(m.name);
        brimshow::ProgramRun run;
        run.tail = " -t4";
        run.mips = m.mips;
        brimshow::ProgramOutcome outcome;
        std::string error;
        ASSERT_TRUE(brimshow::run_program(com_image(), run, outcome, error)) << error;
        EXPECT_EQ(outcome.result.ending, emulator::Ending::program_end) << outcome.result.message;
    }
}

// A table patched by hand, as no make lays one down: each show still ends, moving its
// text, within what the show as made needs, and its frames stand where the tools that
// read the table look for them.
struct Patch {
    const char* what;
    uint16_t offset;  // in the segment
    uint16_t value;
    const char* tail;
    double mips;
};

TEST(PatchedTable, TheShowStillEndsAndTheToolsFindItsFrames) {
    SKIP_UNLESS_PACED();
    const Patch patches[] = {
        // 2000h times 8 is 10000h: a step of 0 in 16 bits, and a text that never moved.
        {"a pace that wraps at -t8", CORE_PACE_OFFSET, 0x2000, " -t8", brimshow::DEFAULT_MACHINE.mips},
        {"the largest pace at -tH", CORE_PACE_OFFSET, 0xFFFF, " -tH", brimshow::DEFAULT_MACHINE.mips},
        // IRQ 0 at 1.19 MHz: a 386SX-16 took nothing but its interrupts, for ever.
        {"a divisor of 1 on a 386SX-16", CORE_CLOCK_DIVISOR_OFFSET, 1, " -t8", 4.8},
        // 65,536 to the 8253, and a share of 0 that never passed the BIOS its tick.
        {"a divisor of 0", CORE_CLOCK_DIVISOR_OFFSET, 0, " -t8", brimshow::DEFAULT_MACHINE.mips},
        {"the band at row 479, past the screen", CORE_BAND_ROW_OFFSET, 479, " -t8", brimshow::DEFAULT_MACHINE.mips},
        {"the band at row 65535", CORE_BAND_ROW_OFFSET, 0xFFFF, " -t8", brimshow::DEFAULT_MACHINE.mips},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::vector<uint8_t> patched = com_image();
        patched[p.offset - IMAGE_ORIGIN] = static_cast<uint8_t>(p.value);
        patched[p.offset - IMAGE_ORIGIN + 1] = static_cast<uint8_t>(p.value >> 8);
        brimshow::ProgramRun run;
        run.tail = p.tail;
        run.mips = p.mips;
        run.budget = probe::show_budget(com_image(), p.tail, p.mips);
        ASSERT_GT(run.budget, 0u);
        brimshow::ProgramOutcome outcome;
        std::string error;
        ASSERT_TRUE(brimshow::run_program(patched, run, outcome, error)) << error;
        EXPECT_EQ(outcome.result.ending, emulator::Ending::program_end) << outcome.result.message;
        probe::ShowLength length;
        ASSERT_TRUE(probe::show_length(patched, p.tail, length));
        EXPECT_GT(outcome.frames, 1u);
        EXPECT_LE(outcome.frames, length.frames);
        // The BIOS's clock has kept its 18.2 Hz through the show. Two changes of rate
        // each cut a count short: the BIOS's own one when the clock starts, and the
        // clock's share of one when the show ends, so up to two ticks go missing.
        const double seconds = outcome.machine->clock().seconds(outcome.result.instructions);
        const double ticks = seconds * TIMER_INPUT_HZ / 65536;
        EXPECT_LE(static_cast<double>(outcome.machine->bios_timer_ticks()), ticks + 0.5);
        EXPECT_GE(static_cast<double>(outcome.machine->bios_timer_ticks()), ticks - 2.5);
    }
}

// Whatever moment Esc comes at, the show ends with the BIOS's rate and its own
// handler back, and the BIOS's clock has kept 18.2 Hz all along.
TEST(PaceEnds, EscAtAnyMomentPutsTheTimerAndItsVectorBack) {
    SKIP_UNLESS_PACED();
    ShowSetup plain;
    ShowRun whole = run_show(plain);
    ASSERT_EQ(whole.result.ending, emulator::Ending::program_end);
    const uint64_t end = whole.result.instructions;
    const auto vector_at = [](const ShowRun& run) { return run.emulator->read_memory(4 * TIMER_VECTOR, 4); };
    pc::Machine fresh;
    emulator::Emulator untouched(fresh);
    std::string error;
    ASSERT_TRUE(untouched.load(com_image(), emulator::Options(), error)) << error;
    const std::vector<uint8_t> bios_vector = untouched.read_memory(4 * TIMER_VECTOR, 4);
    EXPECT_EQ(vector_at(whole), bios_vector);
    uint64_t seed = 0x2545F491;
    for (int i = 0; i < 8; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const uint64_t at = 1 + (seed >> 33) % end;
        SCOPED_TRACE("Esc down at instruction " + std::to_string(at));
        ShowSetup setup;
        setup.keys = {{pc::KeyEvent::When::instruction, at, ESC}};
        ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
        const pc::PitCounter timer = run.machine->pit_counter(0);
        EXPECT_EQ(timer.written_divisor(), 65536u) << "the BIOS's rate";
        EXPECT_EQ(vector_at(run), bios_vector) << "the BIOS's handler";
        const double seconds = run.machine->clock().seconds(run.result.instructions);
        EXPECT_NEAR(static_cast<double>(run.machine->bios_timer_ticks()), seconds * 1193182 / 65536, 1.5);
    }
}

// ---- Frames as they come --------------------------------------------------------------

TEST(Free, EachFrameMovesTheTextItsStepWithoutAClock) {
    SKIP_UNLESS_CORE();
    if (core().table.pace != 0) GTEST_SKIP() << "a paced show";
    for (const auto& [tail, step] : std::vector<std::pair<const char*, uint32_t>>{{"", 1}, {" -t8", 8}}) {
        SCOPED_TRACE(tail);
        ShowSetup setup;
        setup.tail = tail;
        setup.record_stores = true;
        // 60 frames from where the text comes into the band, past the blank before it.
        const uint32_t from = 600 / step;
        setup.record_from_frame = from;
        setup.stop_after_frames = from + 60;
        ShowRun run = run_show(setup);
        const auto frames = frames_of(*run.machine);
        ASSERT_EQ(frames.size(), 60u);
        bool inked = false;
        for (size_t f = 0; f + 1 < frames.size(); ++f) {
            const size_t frame = from + f;
            ASSERT_EQ(frames[f].size(), BAND_PIXELS) << "frame " << frame;
            ASSERT_TRUE(shows_text_at(frames[f], frame * step)) << "frame " << frame;
            for (const pc::Store& store : frames[f]) inked = inked || store.value == TEXT_COLOUR;
        }
        EXPECT_TRUE(inked) << "these frames should show text";
    }
}

// ---- The band's place in video memory -------------------------------------------------

// Where the window's granule cannot hold the band whole (64 KB granules and a band
// across a bank boundary), the band is drawn through two window positions; at every
// granularity the same pixels are stored, once each.
TEST(Band, TheSameFrameAtEveryGranularity) {
    SKIP_UNLESS_CORE();
    std::vector<std::vector<std::pair<uint32_t, uint8_t>>> seen;
    for (uint16_t kb : {1, 4, 16, 32, 64}) {
        SCOPED_TRACE(std::to_string(kb) + " KB granules");
        ShowSetup setup;
        setup.settings.granularity_kb = kb;
        setup.tail = " -t8";
        setup.record_stores = true;
        setup.record_from_frame = 30;
        setup.stop_after_frames = 32;
        ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::paused) << run.result.message;
        const auto frames = frames_of(*run.machine);
        ASSERT_GE(frames.size(), 2u);
        std::vector<std::pair<uint32_t, uint8_t>> frame;
        for (const pc::Store& s : frames[0]) frame.emplace_back(s.linear, s.value);
        std::sort(frame.begin(), frame.end());
        ASSERT_EQ(frame.size(), BAND_PIXELS);
        for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(frame[i].first, core().band + i);
        seen.push_back(frame);
    }
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[0]);
}

TEST(Band, EscAtTheFirstPollLeavesThePictureAsDecoded) {
    SKIP_UNLESS_CORE();
    ShowSetup setup;
    setup.record_stores = true;
    setup.keys = {{pc::KeyEvent::When::poll, 1, ESC}};
    ShowRun run = run_show(setup);
    ASSERT_EQ(run.result.ending, emulator::Ending::program_end);
    EXPECT_EQ(run.machine->polls(), 1u);
    EXPECT_EQ(probe::frames(*run.machine), 0u);
}

// ---- The closing screen's glyphs ------------------------------------------------------

// A closing screen beyond ASCII brings its glyphs of code page 866: after the show,
// whichever way it ended, the VGA's font holds them for every such byte the screen
// uses, and the ROM's for every other.
TEST(ClosingFont, TheScreensGlyphsAreInTheVgaFontAfterBothEndings) {
    SKIP_UNLESS_CORE();
    if (!(core().table.pieces >> PIECE_CLOSING_FONT & 1)) GTEST_SKIP() << "no closing font to load";
    // The bytes the screen shows: the closing text's, or the colour screen's characters.
    std::vector<uint8_t> closing = closing_text_bytes();
    builder::CoreParts effects;
    if (builder::read_effects(com_image(), effects)) {
        for (const auto& [character, attribute] : colour_closing_cells(effects.colour_closing)) {
            closing.push_back(character);
        }
    }
    for (bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "the end of the text");
        ShowSetup setup;
        setup.tail = " -t8";
        setup.count_instructions = false;
        if (esc) setup.keys = {{pc::KeyEvent::When::poll, 2, ESC}};
        ShowRun run = run_show(setup);
        ASSERT_EQ(run.result.ending, emulator::Ending::program_end) << run.result.message;
        for (int byte = 0x80; byte < 0x100; ++byte) {
            int rows = 0;
            const uint8_t* loaded = run.machine->text_font().glyph(static_cast<uint8_t>(byte), rows);
            const bool used = std::find(closing.begin(), closing.end(), byte) != closing.end();
            ASSERT_EQ(loaded != nullptr, used) << "code " << byte;
            if (!used) continue;
            const auto* glyph =
                builder::carried_console_font().find(brimshow::cp866_character(static_cast<uint8_t>(byte)));
            ASSERT_NE(glyph, nullptr);
            EXPECT_EQ(rows, 16);
            EXPECT_TRUE(std::equal(glyph->begin(), glyph->end(), loaded)) << "code " << byte;
        }
    }
}

}  // namespace
}  // namespace binary
