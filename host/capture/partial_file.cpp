#include "host/capture/partial_file.h"

#include <unistd.h>

#include <cstdio>

#include "host/formats/files.h"

namespace brimshow {

PartialFile::PartialFile(const std::string& target) : name_(target) {}

PartialFile::~PartialFile() {
    if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool PartialFile::create(std::string& error) {
    // Beside the target, so that the rename stays on one file system, and made by
    // mkstemp, so that it never takes over a file that is already there.
    int fd = -1;
    std::string temporary;
    if (!open_temporary_beside(name_, destination_, temporary, fd, error)) return false;
    close(fd);
    temporary_ = temporary;
    return true;
}

bool PartialFile::commit(std::string& error) {
    if (temporary_.empty() || std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        error = name_ + ": cannot rename the finished file into place";
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace brimshow
