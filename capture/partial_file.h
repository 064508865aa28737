// A file being written under a temporary name beside its target: renamed into place
// when it is complete, removed when it is not, so that nobody ever sees half of it.
#pragma once

#include <string>

namespace brimshow {

class PartialFile {
public:
    explicit PartialFile(const std::string& target);
    ~PartialFile();  // removes the temporary file unless it was committed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::string& path() const { return temporary_; }
    const std::string& target() const { return target_; }
    bool commit(std::string& error);

private:
    std::string target_, temporary_;
    bool committed_ = false;
};

}  // namespace brimshow
