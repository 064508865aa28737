#include "host/common/com_file.h"

#include <cctype>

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

bool read_show_file(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    if (!has_com_extension(path)) {
        error = path + ": not a DOS .COM program (the name must end in .COM)";
        return false;
    }
    return read_com_file(path, image, error);
}

}  // namespace brimshow
