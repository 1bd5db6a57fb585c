/*
 * Creates a uniquely named directory under the system temp path and removes it, contents included,
 * on destruction, ignoring removal errors.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace dbc::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dbc-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace dbc::testing
