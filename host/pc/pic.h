// The 8259 programmable interrupt controller at ports 20h and 21h, the master of
// the AT's pair, as the BIOS leaves it: requests 0 to 7 on vectors 08h to 0Fh, edge
// triggered, fixed priority (0 highest), normal end of interrupt.
//
// Modelled: the request register (IRR: a rising edge on a line sets its bit, and a
// second edge before the first is taken is lost, as the chip can hold one), the mask
// (OCW1 at 21h), the in-service register (ISR: a request is taken only when no
// request of its priority or higher is in service, so none is delivered twice before
// its EOI), the EOI commands of OCW2 (non-specific, specific, and the rotating forms
// taken as their plain ones), OCW3's choice of IRR or ISR for reads of 20h, and the
// initialisation sequence (ICW1 to ICW4) with its vector base and automatic EOI.
//
// Left out: the slave at A0h and the cascade (its ports are not modelled), rotating
// priority, special mask and poll modes, and level-triggered requests. Only the timer
// (IRQ 0) raises requests in this machine.
#pragma once

#include <cstdint>

namespace pc {

constexpr uint16_t PIC_COMMAND_PORT = 0x20;
constexpr uint16_t PIC_DATA_PORT = 0x21;
constexpr uint8_t PIC_EOI = 0x20;              // OCW2: non-specific end of interrupt
constexpr uint8_t BIOS_INTERRUPT_MASK = 0xB8;  // IRQ 0, 1, 2 and 6 enabled, as the BIOS leaves them
constexpr uint8_t TIMER_IRQ = 0;

class Pic {
public:
    void write(uint16_t port, uint8_t value);
    uint8_t read(uint16_t port) const;

    // A rising edge on request line `irq`; false when the request was already
    // pending, and this one is lost.
    bool raise(int irq);
    // The request the PIC would hand the processor now, or -1.
    int ready() const;
    // The processor takes the request that is ready (its INTA cycle): the vector.
    uint8_t acknowledge();

    uint8_t requests() const { return irr_; }
    uint8_t in_service() const { return isr_; }
    uint8_t mask() const { return imr_; }
    uint8_t vector_base() const { return base_; }

private:
    void end_of_interrupt(int level);

    uint8_t irr_ = 0, isr_ = 0, imr_ = BIOS_INTERRUPT_MASK;
    uint8_t base_ = 0x08;
    bool read_isr_ = false;
    bool automatic_eoi_ = false;
    // The initialisation words still to come at 21h after ICW1: 2, 3, 4, or 0.
    int next_word_ = 0;
    bool wants_icw3_ = false, wants_icw4_ = false;
};

}  // namespace pc
