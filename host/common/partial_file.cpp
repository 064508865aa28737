#include "host/common/partial_file.h"

#include <unistd.h>

#include "host/common/files.h"

namespace brimshow {

PartialFile::PartialFile(const std::string& target) : name_(target) {}

PartialFile::~PartialFile() {
    if (!committed_ && !temporary_.empty()) remove_temporary(temporary_);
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
    if (temporary_.empty() || !put_in_place(temporary_, destination_)) {
        error = name_ + ": cannot rename the finished file into place";
        temporary_.clear();
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace brimshow
