#pragma once
// A disk that fills at a given size, for the tests of what a failed write leaves behind:
// while it lives, this process cannot grow a file past `bytes`, and such a write fails
// with "File too large" instead of raising SIGXFSZ.
#include <sys/resource.h>

#include <cstdint>

namespace dbc::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uintmax_t bytes);
    ~FileSizeLimit();  // the limit and the signal's handler as they were
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // False when the system refused the limit (the test cannot run).
    bool active() const { return active_; }

private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
    bool active_ = false;
};

}  // namespace dbc::testing
