/*
 * Lowers this process's soft file-size limit for one scope. SIGXFSZ is ignored meanwhile, so an
 * oversized write fails instead of killing the process.
 */
#include "support/file_size_limit.hpp"

#include <csignal>

namespace dbc::testing {

FileSizeLimit::FileSizeLimit(std::uintmax_t bytes) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_limit_);
    rlimit limit = old_limit_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
}

}  // namespace dbc::testing
