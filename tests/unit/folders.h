// Folders for tests: one of a test's own, and what a test sees in a folder, to check
// that a command left nothing behind (the names, sorted, and the temporaries that a
// write beside a file would leave).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace brimshow {

// A new, empty folder under the test's temporary folder, removed with all it holds
// when the test ends.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) : path_(::testing::TempDir() + prefix + "XXXXXX") {
        if (mkdtemp(path_.data()) == nullptr) ADD_FAILURE() << "cannot make " << path_;
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<std::string> folder_listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The hidden temporaries beside `path` (".NAME.TAG.XXXXXX"), as the writers of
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
