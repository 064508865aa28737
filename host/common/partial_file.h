// A file being written under a temporary name beside its target: renamed into place
// when it is complete, removed when it is not (or when a stop signal comes, through
// temporaries.h), so that nobody ever sees half of it.
#pragma once

#include <string>

namespace brimshow {

class PartialFile {
public:
    explicit PartialFile(const std::string& target);
    ~PartialFile();  // removes the temporary file unless it was committed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Makes the temporary file, empty, as write_file_atomically would: an output that
    // is a link is written through it, and anything but a regular file or a new name
    // is refused. A writer fills path() after this.
    bool create(std::string& error);

    const std::string& path() const { return temporary_; }
    const std::string& target() const { return name_; }
    bool commit(std::string& error);

private:
    std::string name_;         // as the user gave it, for messages
    std::string destination_;  // where it goes: the file a link names, or the name itself
    std::string temporary_;
    bool committed_ = false;
};

}  // namespace brimshow
