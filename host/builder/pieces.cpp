#include "host/builder/pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "carried_pieces.h"
#include "host/common/com_file.h"
#include "host/music/tune.h"

namespace builder {

namespace {

constexpr uint16_t PARAGRAPH = 16;
constexpr uint8_t OPERAND_SIZE = 0x66, NEAR_CALL = 0xE8, NEAR_RETURN = 0xC3, NEAR_JUMP = 0xE9;
constexpr uint16_t NEAR_JUMP_BYTES = 3;
constexpr size_t GLUE_CALL_BYTES = 6;

void put_word(std::vector<uint8_t>& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

size_t file_offset(uint32_t address) { return address - IMAGE_ORIGIN; }

size_t aligned(size_t address) { return (address + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH; }

// The data a piece carries behind it.
std::vector<uint8_t> payload_of(const PieceImage& piece, const CoreParts& parts) {
    std::vector<uint8_t> payload;
    switch (piece.bit) {
        case PIECE_CLOSING_FONT: return parts.closing_glyphs;
        case PIECE_MUSIC: return parts.tune;
        case PIECE_PALETTE:
            // The cycle: its ticks a turn, its entries and its ring.
            if (parts.cycle_ticks == 0) break;
            payload = {static_cast<uint8_t>(parts.cycle_ticks), static_cast<uint8_t>(parts.cycle_ticks >> 8),
                       static_cast<uint8_t>(parts.cycle_entries.size())};
            payload.insert(payload.end(), parts.cycle_entries.begin(), parts.cycle_entries.end());
            payload.push_back(static_cast<uint8_t>(parts.cycle_ring.size() / 3));
            payload.insert(payload.end(), parts.cycle_ring.begin(), parts.cycle_ring.end());
            break;
        case PIECE_INK:
            for (const Ink& ink : parts.inks) payload.insert(payload.end(), ink.begin(), ink.end());
            break;
        case PIECE_COLOUR_CLOSING: return parts.colour_closing;
        default: break;
    }
    return payload;
}

// The words the builder fills in a piece, by name, given where its data landed.
std::vector<std::pair<const char*, uint16_t>> parameters_of(const PieceImage& piece, const CoreParts& parts,
                                                            uint16_t payload_at, size_t payload_bytes) {
    const uint16_t data = payload_bytes == 0 ? 0 : payload_at;
    switch (piece.bit) {
        case PIECE_CLOSING_FONT: return {{"param_glyphs", payload_at}};
        case PIECE_MUSIC: return {{"param_tune", payload_at}};
        case PIECE_PALETTE:
            return {{"param_fade_in", parts.fade_in_ticks},
                    {"param_fade_out", parts.fade_out_ticks},
                    {"param_text_end", parts.text_end},
                    {"param_cycle", data}};
        case PIECE_INK: return {{"param_inks", payload_at}};
        case PIECE_COLOUR_CLOSING: return {{"param_screen", payload_at}};
        default: return {};
    }
}

}  // namespace

uint16_t pieces_of(const CoreParts& parts) {
    uint16_t mask = 0;
    // The clock keeps the pace, the effects' time and the music's.
    if (parts.clock_divisor != 0 || parts.pace != 0 || !parts.tune.empty()) mask |= 1u << PIECE_CLOCK;
    if (!parts.closing_glyphs.empty()) mask |= 1u << PIECE_CLOSING_FONT;
    if (!parts.tune.empty()) mask |= 1u << PIECE_MUSIC;
    if (parts.fade_in_ticks != 0 || parts.fade_out_ticks != 0 || parts.cycle_ticks != 0) mask |= 1u << PIECE_PALETTE;
    if (parts.text_codes) mask |= 1u << PIECE_TEXT_CODES;
    if (!parts.inks.empty()) mask |= 1u << PIECE_INK;
    if (!parts.colour_closing.empty()) mask |= 1u << PIECE_COLOUR_CLOSING;
    return mask;
}

const PieceImage* carried_piece(uint8_t bit) {
    for (const PieceImage* piece : CARRIED_PIECES) {
        if (piece->bit == bit) return piece;
    }
    return nullptr;
}

bool piece_symbol(const PieceImage& piece, const std::string& name, uint16_t& offset) {
    for (size_t i = 0; i < piece.symbol_count; ++i) {
        if (name == piece.symbols[i].name) {
            offset = piece.symbols[i].offset;
            return true;
        }
    }
    return false;
}

bool read_show_music(const std::vector<uint8_t>& com, ShowMusic& music) {
    music = ShowMusic();
    CoreTable table;
    const PieceImage* piece = carried_piece(PIECE_MUSIC);
    if (piece == nullptr || !brimshow::read_core_table(com, table) || !(table.pieces >> PIECE_MUSIC & 1)) return false;
    uint16_t tune_param, loop_param;
    if (!piece_symbol(*piece, "param_tune", tune_param) || !piece_symbol(*piece, "param_loop", loop_param))
        return false;
    const std::vector<uint8_t> linked(piece->bytes, piece->bytes + piece->size);
    const std::vector<Relocation> relocations(piece->relocations, piece->relocations + piece->relocation_count);
    // The bytes up to the first that moves with the piece tell where it may stand.
    const size_t fixed = relocations.empty() ? piece->size : relocations.front().offset;
    for (size_t at = aligned(core_image_layout().image_bytes); at + piece->size <= com.size(); at += PARAGRAPH) {
        if (!std::equal(linked.begin(), linked.begin() + static_cast<long>(fixed), com.begin() + static_cast<long>(at)))
            continue;
        const uint16_t base = static_cast<uint16_t>(IMAGE_ORIGIN + at);
        std::vector<uint8_t> placed = relocate(linked, piece->base, base, relocations);
        // The words the builder fills are its own.
        for (const uint16_t param : {tune_param, static_cast<uint16_t>(tune_param + 1), loop_param})
            placed[param] = com[at + param];
        if (!std::equal(placed.begin(), placed.end(), com.begin() + static_cast<long>(at))) continue;
        const size_t tune_at = file_offset(static_cast<uint16_t>(com[at + tune_param] | com[at + tune_param + 1] << 8));
        if (tune_at >= com.size()) return false;
        std::vector<uint8_t> rest(com.begin() + static_cast<long>(tune_at), com.end());
        brimshow::music::ReplayedTune replayed;
        if (!brimshow::music::replay_tune(rest, 1, replayed).ok()) return false;
        music.tune_at = tune_at;
        music.loop = static_cast<MusicLoop>(com[at + loop_param]);
        music.divisor = replayed.divisor;
        music.ticks = replayed.ticks;
        music.tune = std::move(rest);
        return true;
    }
    return false;
}

size_t core_pieces_bytes(const CoreParts& parts) {
    // Laid down behind an image of the core's size: what they take is what they add.
    std::vector<uint8_t> image(core_image_layout().image_bytes, 0);
    const size_t before = image.size();
    return lay_down_pieces(image, parts).ok() ? image.size() - before : 0;
}

brimshow::Diagnostics lay_down_pieces(std::vector<uint8_t>& image, const CoreParts& parts) {
    const uint16_t mask = pieces_of(parts);
    std::vector<const PieceImage*> pieces;
    for (uint8_t bit = 0; bit < PIECE_BITS; ++bit) {
        if (!(mask >> bit & 1)) continue;
        const PieceImage* piece = carried_piece(bit);
        if (piece == nullptr) {
            return brimshow::Diagnostic{
                .code = brimshow::DiagnosticCode::piece_not_carried,
                .words = "this program carries no piece for bit " + std::to_string(bit) + " of the core's table"};
        }
        pieces.push_back(piece);
    }
    lay_down_pieces(image, pieces, parts);
    return {};
}

void lay_down_pieces(std::vector<uint8_t>& image, const std::vector<const PieceImage*>& pieces,
                     const CoreParts& parts) {
    uint16_t mask = 0;
    std::vector<uint16_t> bases;
    for (const PieceImage* piece : pieces) {
        mask = static_cast<uint16_t>(mask | 1u << piece->bit);
        image.resize(file_offset(aligned(IMAGE_ORIGIN + image.size())), 0);
        const uint16_t base = static_cast<uint16_t>(IMAGE_ORIGIN + image.size());
        bases.push_back(base);
        const std::vector<uint8_t> linked(piece->bytes, piece->bytes + piece->size);
        const std::vector<uint8_t> placed =
            relocate(linked, piece->base, base,
                     std::vector<Relocation>(piece->relocations, piece->relocations + piece->relocation_count));
        image.insert(image.end(), placed.begin(), placed.end());
        const std::vector<uint8_t> payload = payload_of(*piece, parts);
        const uint16_t payload_at = static_cast<uint16_t>(IMAGE_ORIGIN + image.size());
        image.insert(image.end(), payload.begin(), payload.end());
        // What the builder fills in each piece, and the core's routines it takes over.
        for (const auto& [name, value] : parameters_of(*piece, parts, payload_at, payload.size())) {
            uint16_t at;
            if (piece_symbol(*piece, name, at)) put_word(image, file_offset(base + at), value);
        }
        for (size_t i = 0; i < piece->takeover_count; ++i) {
            const PieceTakeover& over = piece->takeovers[i];
            const size_t at = file_offset(over.routine);
            image[at] = NEAR_JUMP;
            put_word(image, at + 1, static_cast<uint16_t>(base + over.entry - (over.routine + NEAR_JUMP_BYTES)));
        }
        // The music's loop is a byte.
        if (uint16_t at; piece->bit == PIECE_MUSIC && piece_symbol(*piece, "param_loop", at)) {
            image[file_offset(base + at)] = static_cast<uint8_t>(parts.music_loop);
        }
    }
    put_word(image, file_offset(CORE_PIECES_OFFSET), mask);
    put_word(image, file_offset(CORE_CLOCK_DIVISOR_OFFSET), parts.clock_divisor);
    for (uint8_t hook = 0; hook < HOOK_COUNT; ++hook) {
        // The pieces that join the event, in the order they are called: by bit, and
        // the other way round on the way out, so that the last set up is the first
        // put back.
        const std::string name = std::string("on_") + CORE_HOOK_NAMES[hook];
        std::vector<uint16_t> entries;
        for (size_t i = 0; i < pieces.size(); ++i) {
            uint16_t entry;
            if (piece_symbol(*pieces[i], name, entry)) entries.push_back(static_cast<uint16_t>(bases[i] + entry));
        }
        if (hook == HOOK_EXIT) std::reverse(entries.begin(), entries.end());
        if (entries.empty()) continue;  // the image's own default stays
        uint16_t target = entries[0];
        if (entries.size() > 1) {
            target = static_cast<uint16_t>(IMAGE_ORIGIN + image.size());
            for (uint16_t entry : entries) {
                const uint32_t next = static_cast<uint32_t>(IMAGE_ORIGIN + image.size() + GLUE_CALL_BYTES);
                const uint32_t displacement = static_cast<uint32_t>(entry) - next;
                image.push_back(OPERAND_SIZE);
                image.push_back(NEAR_CALL);
                for (int i = 0; i < 4; ++i) image.push_back(static_cast<uint8_t>(displacement >> (8 * i)));
            }
            image.push_back(OPERAND_SIZE);
            image.push_back(NEAR_RETURN);
        }
        put_word(image, file_offset(CORE_HOOKS_OFFSET + 2 * hook), target);
    }
}

namespace {

uint16_t word_in(const std::vector<uint8_t>& com, size_t address) {
    const size_t at = file_offset(address);
    return at + 1 < com.size() ? static_cast<uint16_t>(com[at] | com[at + 1] << 8) : 0;
}

// The word a built show holds at a piece's symbol.
uint16_t parameter(const std::vector<uint8_t>& com, const LaidPiece& laid, const char* name) {
    uint16_t at = 0;
    return piece_symbol(*laid.piece, name, at) ? word_in(com, laid.base + at) : 0;
}

// How many bytes of data follow a piece laid at `base` in `com`, from its own words and
// the data's own ends; SIZE_MAX when they run out of the file.
size_t payload_bytes(const std::vector<uint8_t>& com, const LaidPiece& laid) {
    const size_t from = file_offset(laid.payload);
    auto byte = [&](size_t i) { return from + i < com.size() ? com[from + i] : -1; };
    size_t n = 0;
    switch (laid.piece->bit) {
        case PIECE_CLOSING_FONT:
            // Runs of a count, the first code and 16 bytes a glyph, a count of 0 last.
            while (byte(n) > 0) n += 2 + 16 * static_cast<size_t>(byte(n));
            return byte(n) == 0 ? n + 1 : SIZE_MAX;
        case PIECE_PALETTE: {
            if (parameter(com, laid, "param_cycle") == 0) return 0;
            const int m = byte(2);
            const int rings = m < 0 ? -1 : byte(3 + static_cast<size_t>(m));
            return rings < 0 ? SIZE_MAX : 4 + static_cast<size_t>(m) + 3 * static_cast<size_t>(rings);
        }
        case PIECE_COLOUR_CLOSING:
            n = 3;
            while (byte(n) > 0) n += (byte(n) & 0x80) ? 3 : 2 + static_cast<size_t>(byte(n));
            return byte(n) == 0 ? n + 1 : SIZE_MAX;
        case PIECE_INK: {
            // Ink 0, and as many more as the text's ink codes name.
            const size_t text_entry = ASSET_TABLE_OFFSET - IMAGE_ORIGIN + 4 * 3;
            if (text_entry + 2 > com.size()) return SIZE_MAX;
            size_t t = file_offset(word_in(com, ASSET_TABLE_OFFSET + 4 * 3));
            size_t inks = 1;
            while (t < com.size() && com[t] != TEXT_END) {
                if (com[t] == TEXT_CODE_INK && t + 1 < com.size()) inks = std::max<size_t>(inks, com[t + 1] + 1u);
                t += com[t] < FIRST_CODE ? core_text_code_bytes(com[t]) : 1;
            }
            return inks * GLYPH_ROWS;
        }
        default: return 0;
    }
}

}  // namespace

bool laid_pieces(const std::vector<uint8_t>& com, std::vector<LaidPiece>& pieces) {
    pieces.clear();
    CoreTable table;
    if (!brimshow::read_core_table(com, table)) return false;
    size_t end = IMAGE_ORIGIN + core_image_layout().image_bytes;
    for (uint8_t bit = 0; bit < PIECE_BITS; ++bit) {
        if (!(table.pieces >> bit & 1)) continue;
        LaidPiece laid;
        laid.piece = carried_piece(bit);
        if (laid.piece == nullptr) return false;
        laid.base = static_cast<uint16_t>(aligned(end));
        laid.payload = static_cast<uint16_t>(laid.base + laid.piece->size);
        laid.payload_bytes = payload_bytes(com, laid);
        if (laid.payload_bytes == SIZE_MAX || file_offset(laid.payload) + laid.payload_bytes > com.size()) return false;
        end = laid.payload + laid.payload_bytes;
        pieces.push_back(laid);
    }
    return true;
}

bool read_effects(const std::vector<uint8_t>& com, CoreParts& parts) {
    std::vector<LaidPiece> pieces;
    if (!laid_pieces(com, pieces)) return false;
    for (const LaidPiece& laid : pieces) {
        const auto data = com.begin() + static_cast<long>(file_offset(laid.payload));
        switch (laid.piece->bit) {
            case PIECE_PALETTE:
                parts.fade_in_ticks = parameter(com, laid, "param_fade_in");
                parts.fade_out_ticks = parameter(com, laid, "param_fade_out");
                if (laid.payload_bytes != 0) {
                    parts.cycle_ticks = static_cast<uint16_t>(data[0] | data[1] << 8);
                    parts.cycle_entries.assign(data + 3, data + 3 + data[2]);
                    parts.cycle_ring.assign(data + 4 + data[2], data + static_cast<long>(laid.payload_bytes));
                }
                break;
            case PIECE_TEXT_CODES: parts.text_codes = true; break;
            case PIECE_INK:
                parts.inks.resize(laid.payload_bytes / GLYPH_ROWS);
                for (size_t i = 0; i < parts.inks.size(); ++i) {
                    std::copy(data + static_cast<long>(i * GLYPH_ROWS), data + static_cast<long>((i + 1) * GLYPH_ROWS),
                              parts.inks[i].begin());
                }
                break;
            case PIECE_COLOUR_CLOSING:
                parts.colour_closing.assign(data, data + static_cast<long>(laid.payload_bytes));
                break;
            case PIECE_CLOSING_FONT:
                parts.closing_glyphs.assign(data, data + static_cast<long>(laid.payload_bytes));
                break;
            default: break;
        }
    }
    return true;
}

}  // namespace builder
