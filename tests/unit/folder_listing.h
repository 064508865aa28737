// What a test sees in a folder, to check that a command left nothing behind: the
// names, sorted, and the temporaries that a write beside a file would leave.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace brimshow {

inline std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden temporaries beside `path` (".NAME.XXXXXX"), as the writers of
// host/common/files.h name them.
inline std::vector<std::string> temporaries_beside(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string prefix = "." + file.filename().string() + ".";
    std::vector<std::string> found;
    for (const std::string& name : folder_listing(file.parent_path().empty() ? "." : file.parent_path().string())) {
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

}  // namespace brimshow
