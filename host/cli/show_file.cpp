#include "host/cli/show_file.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "host/capture/show_probe.h"
#include "host/emulator/emulator.h"
#include "host/formats/files.h"

namespace brimshow {

bool has_com_extension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() < 5) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension == ".COM";
}

bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    if (!has_com_extension(path)) {
        error = path + ": not a DOS .COM program (the name must end in .COM)";
        return false;
    }
    // Read as every input of ours is, so that a folder or a device is refused by name
    // and nothing larger than a .COM can be is read at all.
    std::string bytes;
    if (!read_file(path, bytes, error, emulator::MAX_COM_BYTES)) return false;
    if (bytes.empty()) {
        error = path + ": the file is empty";
        return false;
    }
    image.assign(bytes.begin(), bytes.end());
    // A stored speed patched to one the scroller cannot draw would leave DOS in
    // graphics mode: such a file is refused before it is played anywhere.
    if (!probe::check_stored_speed(image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool parse_decimal(const char* text, double& value) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    return *end == '\0' && std::isfinite(value);
}

std::string command_tail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) tail += " " + a;
    return tail;
}

}  // namespace brimshow
