#include "host/builder/pieces.h"

#include <algorithm>
#include <cstring>

#include "carried_pieces.h"
#include "host/common/com_file.h"
#include "host/music/tune.h"

namespace builder {

namespace {

constexpr uint16_t PARAGRAPH = 16;
constexpr uint8_t OPERAND_SIZE = 0x66, NEAR_CALL = 0xE8, NEAR_RETURN = 0xC3;
constexpr size_t GLUE_CALL_BYTES = 6;

void put_word(std::vector<uint8_t>& image, size_t at, uint16_t value) {
    image[at] = static_cast<uint8_t>(value);
    image[at + 1] = static_cast<uint8_t>(value >> 8);
}

size_t file_offset(uint32_t address) { return address - IMAGE_ORIGIN; }

size_t aligned(size_t address) { return (address + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH; }

// The data a piece carries behind it.
std::vector<uint8_t> payload_of(const PieceImage& piece, const CoreParts& parts) {
    if (piece.bit == PIECE_CLOSING_FONT) return parts.closing_glyphs;
    if (piece.bit == PIECE_MUSIC) return parts.tune;
    return {};
}

}  // namespace

uint16_t pieces_of(const CoreParts& parts) {
    uint16_t mask = 0;
    // The music plays on the clock's tick, with or without a pace.
    if (parts.pace != 0 || !parts.tune.empty()) mask |= 1u << PIECE_CLOCK;
    if (!parts.closing_glyphs.empty()) mask |= 1u << PIECE_CLOSING_FONT;
    if (!parts.tune.empty()) mask |= 1u << PIECE_MUSIC;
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
        // What the builder fills in each piece.
        uint16_t at;
        if (piece->bit == PIECE_CLOSING_FONT && piece_symbol(*piece, "param_glyphs", at)) {
            put_word(image, file_offset(base + at), payload_at);
        }
        if (piece->bit == PIECE_MUSIC) {
            if (piece_symbol(*piece, "param_tune", at)) put_word(image, file_offset(base + at), payload_at);
            if (piece_symbol(*piece, "param_loop", at))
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

}  // namespace builder
