#include "host/common/com_file.h"

#include <cctype>
#include <cstring>

#include "host/common/files.h"

namespace brimshow {

bool read_com_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    std::string bytes;
    if (!read_file(path, bytes, error, MAX_COM_BYTES, "a .COM program")) return false;
    if (bytes.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    image.assign(bytes.begin(), bytes.end());
    return true;
}

bool has_com_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".COM";
}

bool check_com_name(const std::string& path, std::string& error) {
    if (has_com_extension(path)) return true;
    error = path + ": not a DOS .COM program (the name must end in .COM, after a name)";
    return false;
}

bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    if (!check_com_name(path, error)) return false;
    if (!read_com_file(path, image, error)) return false;
    if (!check_stored_speed(image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool drawable_speed(uint8_t scroll_step, uint16_t frames_per_glyph) {
    return scroll_step != 0 && GLYPH_WIDTH % scroll_step == 0 && scroll_step * frames_per_glyph == GLYPH_WIDTH;
}

bool check_stored_speed(const std::vector<uint8_t>& image, std::string& error) {
    constexpr size_t SPEED_AT = SPEED_SETTING_OFFSET - IMAGE_ORIGIN;  // in the file
    constexpr uint8_t SHORT_JUMP = 0xEB;                              // over the header
    if (image.size() < SPEED_AT + 3 || image[0] != SHORT_JUMP) return true;
    const uint8_t step = image[SPEED_AT];
    const uint16_t frames = static_cast<uint16_t>(image[SPEED_AT + 1] | image[SPEED_AT + 2] << 8);
    if (drawable_speed(step, frames)) return true;
    error = "its stored speed (bytes 32h to 34h: step " + std::to_string(step) + ", " + std::to_string(frames) +
            " frames a glyph) is not one the show can draw; the pairs that work are 1 and 24, 2 and 12, 3 and 8, "
            "4 and 6, 6 and 4, 8 and 3, 12 and 2, 24 and 1 (make it again with --speed)";
    return false;
}

bool is_core_show(const std::vector<uint8_t>& image) {
    constexpr size_t TAG_AT = CORE_TABLE_OFFSET - IMAGE_ORIGIN;
    constexpr size_t START_UP_AT = CORE_START_UP_OFFSET - IMAGE_ORIGIN;
    constexpr uint8_t SHORT_JUMP = 0xEB;
    return image.size() > START_UP_AT && image[0] == SHORT_JUMP && image[1] == START_UP_AT - 2 &&
           std::memcmp(image.data() + TAG_AT, CORE_TAG, sizeof CORE_TAG) == 0;
}

bool read_core_table(const std::vector<uint8_t>& image, CoreTable& table) {
    if (!is_core_show(image)) return false;
    std::memcpy(&table, image.data() + (CORE_TABLE_OFFSET - IMAGE_ORIGIN), sizeof table);
    return true;
}

uint16_t band_row_of(const std::vector<uint8_t>& image) {
    CoreTable table;
    return read_core_table(image, table) && table.band_row <= LAST_BAND_ROW ? table.band_row : BAND_TOP_ROW;
}

}  // namespace brimshow
