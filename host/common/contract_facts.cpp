#include "host/common/contract_facts.h"

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "host/common/com_file.h"
#include "show/contract.h"

namespace brimshow {

namespace {

#define FACT(name) \
    { #name, static_cast < uint32_t>(name) }

const std::vector<std::pair<const char*, uint32_t>>& facts() {
    static const std::vector<std::pair<const char*, uint32_t>> FACTS = {
        FACT(SHOW_MODE),          FACT(SCREEN_WIDTH),
        FACT(SCREEN_HEIGHT),      FACT(BAND_TOP_ROW),
        FACT(BAND_ROWS),          FACT(TEXT_COLOUR),
        FACT(BACKGROUND_COLOUR),  FACT(GLYPH_WIDTH),
        FACT(GLYPH_ROWS),         FACT(GLYPH_BYTES),
        FACT(FIRST_CODE),         FACT(LAST_CODE),
        FACT(TEXT_END),           FACT(SLOTS_PER_FRAME),
        FACT(PCX_HEADER_BYTES),   FACT(PALETTE_BYTES),
        FACT(SEGMENT_BYTES),      FACT(PSP_BYTES),
        FACT(IMAGE_ORIGIN),       FACT(NOTICE_OFFSET),
        FACT(NOTICE_CHARACTERS),  FACT(SPEED_SETTING_OFFSET),
        FACT(ASSET_TABLE_OFFSET), FACT(PSP_TAIL_LENGTH_OFFSET),
        FACT(PSP_TAIL_OFFSET),    FACT(DOS_TAIL_MAX_BYTES),
        FACT(MAX_COM_BYTES),
    };
    return FACTS;
}

#undef FACT

}  // namespace

std::string contract_facts_json() {
    std::string json = "{";
    for (const auto& [name, value] : facts()) json += std::string("\"") + name + "\":" + std::to_string(value) + ",";
    json += "\"OFFERED_SPEEDS\":[";
    for (size_t i = 0; i < std::size(OFFERED_SPEEDS); ++i) json += (i ? "," : "") + std::to_string(OFFERED_SPEEDS[i]);
    return json + "]}";
}

std::string contract_facts_assembler() {
    std::string out;
    for (const auto& [name, value] : facts()) out += std::string(name) + " = " + std::to_string(value) + "\n";
    return out;
}

}  // namespace brimshow
