#include "host/builder/relocation.h"

namespace builder {

namespace {

uint16_t word_at(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::string hex(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text + "h";
}

}  // namespace

bool derive_relocations(const std::vector<uint8_t>& at_a, uint16_t base_a, const std::vector<uint8_t>& at_b,
                        uint16_t base_b, std::vector<Relocation>& relocations, std::string& error) {
    relocations.clear();
    const uint16_t d = static_cast<uint16_t>(base_b - base_a);
    if ((d & 0xFF) == 0) {
        error = "the bases " + hex(base_a) + " and " + hex(base_b) + " differ by " + hex(d) +
                ", whose low byte is 0: a moved word would not show in its first byte";
        return false;
    }
    if (at_a.size() != at_b.size()) {
        error = "the links at " + hex(base_a) + " and " + hex(base_b) + " are " + std::to_string(at_a.size()) +
                " and " + std::to_string(at_b.size()) + " bytes long";
        return false;
    }
    for (size_t i = 0; i < at_a.size();) {
        if (at_a[i] == at_b[i]) {
            ++i;
            continue;
        }
        if (i + 1 == at_a.size()) {
            error = "the last byte, at " + hex(static_cast<unsigned>(i)) + ", differs between the links";
            return false;
        }
        const uint16_t moved = static_cast<uint16_t>(word_at(at_b, i) - word_at(at_a, i));
        if (moved != d && moved != static_cast<uint16_t>(-d)) {
            error = "the word at " + hex(static_cast<unsigned>(i)) + " moves by " + hex(moved) +
                    " between the links, neither with the piece (" + hex(d) + ") nor against it";
            return false;
        }
        relocations.push_back({static_cast<uint16_t>(i), moved != d});
        i += 2;
    }
    return true;
}

std::vector<uint8_t> relocate(const std::vector<uint8_t>& bytes, uint16_t from, uint16_t to,
                              const std::vector<Relocation>& relocations) {
    std::vector<uint8_t> out = bytes;
    const uint16_t delta = static_cast<uint16_t>(to - from);
    for (const Relocation& r : relocations) {
        const uint16_t word = word_at(out, r.offset);
        const uint16_t moved = static_cast<uint16_t>(r.out_of_piece ? word - delta : word + delta);
        out[r.offset] = static_cast<uint8_t>(moved);
        out[r.offset + 1] = static_cast<uint8_t>(moved >> 8);
    }
    return out;
}

}  // namespace builder
