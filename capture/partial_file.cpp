#include "capture/partial_file.h"

#include <unistd.h>

#include <cstdio>

namespace brimshow {

PartialFile::PartialFile(const std::string& target) : target_(target) {
    // Beside the target, so that the rename stays on one file system; hidden, and
    // named by our process, so that two recordings never share one.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temporary_ = folder + "." + name + ".partial-" + std::to_string(getpid());
}

PartialFile::~PartialFile() {
    if (!committed_) std::remove(temporary_.c_str());
}

bool PartialFile::commit(std::string& error) {
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = target_ + ": cannot rename the finished file into place";
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace brimshow
