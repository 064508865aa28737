#include "host/pc/machine.h"

namespace pc {

namespace {

VbeSettings vbe_settings(const Settings& settings) {
    VbeSettings vbe;
    vbe.present = settings.vbe_present;
    vbe.controller_status = settings.controller_status;
    vbe.signature_offset = settings.signature_offset;
    vbe.controller_block_bytes = settings.controller_block_bytes;
    vbe.granularity_kb = settings.granularity_kb;
    vbe.mode_101h = settings.mode_101h;
    return vbe;
}

constexpr uint8_t EMPTY_BUS = 0xFF;
constexpr uint8_t PORT_B_KEPT = 0x0F;  // the gate, the data bit and the parity checks' enables
constexpr uint8_t PORT_B_REFRESH = 0x10, PORT_B_TIMER2 = 0x20;
constexpr uint16_t EQUIPMENT = 0x0021;  // a floppy drive, 80 x 25 colour

void write_word(GuestMemory& memory, uint32_t at, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    memory.write(at, bytes, 2);
}

}  // namespace

Machine::Machine(const Settings& settings)
    : settings_(settings),
      video_(settings.video_memory_bytes, settings.granularity_kb),
      vbe_(vbe_settings(settings), video_) {}

void Machine::record_call(const ServiceCall& call) {
    calls_.push_back(call);
    call_count_ = static_cast<uint32_t>(calls_.count());
}

void Machine::lay_down_bios_data(GuestMemory& memory) const {
    write_word(memory, BDA_EQUIPMENT, EQUIPMENT);
    write_word(memory, BDA_MEMORY_KB, 640);
    const uint8_t mode = TEXT_MODE_80X25, rows = TEXT_ROWS - 1;
    memory.write(BDA_VIDEO_MODE, &mode, 1);
    write_word(memory, BDA_COLUMNS, TEXT_COLUMNS);
    write_word(memory, BDA_CRTC_PORT, 0x3D4);
    const uint32_t ticks = settings_.bios_ticks;
    write_word(memory, BDA_TIMER_TICKS, static_cast<uint16_t>(ticks));
    write_word(memory, BDA_TIMER_TICKS + 2, static_cast<uint16_t>(ticks >> 16));
    memory.write(BDA_ROWS_MINUS_ONE, &rows, 1);
    write_word(memory, BDA_CHARACTER_HEIGHT, 16);
}

uint8_t Machine::input_status(uint64_t now) const {
    const DisplayTiming& timing = vbe_.in_mode() ? GRAPHICS_TIMING : TEXT_TIMING;
    return pc::input_status(timing, clock_.ticks(now - display_since_, timing.dot_hz));
}

void Machine::note_speaker(uint64_t now) {
    PitCounter& counter = pit_.counter(2);
    speaker_.note(
        {now, counter.written_divisor(), counter.mode(), (port_b_ & SPEAKER_GATE) != 0, (port_b_ & SPEAKER_DATA) != 0});
}

bool Machine::port_in(uint16_t port, uint64_t now, uint8_t& value) {
    switch (port) {
        case PIC_COMMAND_PORT:
        case PIC_DATA_PORT:
            raise_timer_requests(now);
            value = pic_.read(port);
            return true;
        case PIT_COUNTER_PORT:
        case PIT_COUNTER_PORT + 1:
        case PIT_COUNTER_PORT + 2:
        case PIT_CONTROL_PORT: value = pit_.read(port, pit_clock(now)); return true;
        case KEYBOARD_DATA_PORT: value = keyboard_.read_data_port(now); return true;
        case SYSTEM_PORT_B: {
            const uint64_t clock = pit_clock(now);
            value = port_b_ & PORT_B_KEPT;
            // A flip-flop that each refresh request toggles.
            if (pit_.counter(1).rising_edges(clock) & 1) value |= PORT_B_REFRESH;
            if (pit_.counter(2).output(clock)) value |= PORT_B_TIMER2;
            return true;
        }
        case OPL_ADDRESS_PORT:
        case OPL_DATA_PORT:
        case OPL_MIRROR_ADDRESS_PORT:
        case OPL_MIRROR_DATA_PORT: value = settings_.adlib ? opl_.status(now) : EMPTY_BUS; return true;
        case DAC_PIXEL_MASK_PORT: value = dac_.pixel_mask; return true;
        case DAC_READ_INDEX_PORT: value = dac_.state(); return true;
        case DAC_WRITE_INDEX_PORT: value = dac_.write_index(); return true;
        case DAC_DATA_PORT: value = dac_.read_data(); return true;
        case INPUT_STATUS_PORT: value = input_status(now); return true;
        default: return false;
    }
}

bool Machine::port_out(uint16_t port, uint8_t value, uint64_t now) {
    switch (port) {
        case PIC_COMMAND_PORT:
        case PIC_DATA_PORT:
            raise_timer_requests(now);
            pic_.write(port, value);
            return true;
        case PIT_COUNTER_PORT:
        case PIT_COUNTER_PORT + 1:
        case PIT_COUNTER_PORT + 2:
        case PIT_CONTROL_PORT:
            // What the timer did up to now counts under its old programming.
            raise_timer_requests(now);
            pit_.write(port, value, pit_clock(now));
            if (port == PIT_COUNTER_PORT + 2 || (port == PIT_CONTROL_PORT && value >> 6 == 2)) note_speaker(now);
            return true;
        case SYSTEM_PORT_B:
            port_b_ = value & PORT_B_KEPT;
            pit_.counter(2).set_gate((value & SPEAKER_GATE) != 0, pit_clock(now));
            note_speaker(now);
            return true;
        case OPL_ADDRESS_PORT:
        case OPL_MIRROR_ADDRESS_PORT:
            if (settings_.adlib) opl_.write_address(value);
            return true;
        case OPL_DATA_PORT:
        case OPL_MIRROR_DATA_PORT:
            if (settings_.adlib) opl_.write_data(value, now);
            return true;
        case DAC_PIXEL_MASK_PORT: dac_.pixel_mask = value; return true;
        case DAC_READ_INDEX_PORT: dac_.set_read_index(value); return true;
        case DAC_WRITE_INDEX_PORT: dac_.set_write_index(value); return true;
        case DAC_DATA_PORT: dac_.write_data(value, now); return true;
        default: return false;
    }
}

void Machine::raise_timer_requests(uint64_t now) {
    const uint64_t edges = pit_.counter(0).rising_edges(pit_clock(now));
    if (edges == timer_edges_) return;
    const uint64_t fresh = edges - timer_edges_;
    timer_edges_ = edges;
    // The PIC holds one request a line: the rest of these are lost.
    timer_lost_ += pic_.raise(TIMER_IRQ) ? fresh - 1 : fresh;
}

uint64_t Machine::next_interrupt(uint64_t now) {
    raise_timer_requests(now);
    if (pic_.ready() >= 0) return now;
    // Only the timer raises requests: its next edge, if the PIC would pass it on.
    const uint8_t bit = 1u << TIMER_IRQ;
    if ((pic_.mask() & bit) || (pic_.in_service() & bit) || (pic_.requests() & bit)) return NEVER;
    const uint64_t edge = pit_.counter(0).next_rising_edge(pit_clock(now));
    return edge == NEVER ? NEVER : clock_.instructions_at(edge, PIT_HZ);
}

int Machine::acknowledge_interrupt(uint64_t now) {
    raise_timer_requests(now);
    if (pic_.ready() < 0) return -1;
    return pic_.acknowledge();
}

void Machine::record_interrupt(const InterruptDelivery& delivery) {
    interrupts_.push_back(delivery);
    if (delivery.to_program) ++to_program_;
}

}  // namespace pc
