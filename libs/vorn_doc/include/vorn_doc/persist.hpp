#pragma once
// A document kept in a workspace folder: one append-only change log per actor under
// changes/<actor>.log. Every opening writes as a fresh actor, so no two instances ever
// append to the same file, and files of other actors are only read.
#include <expected>
#include <filesystem>
#include <string>

#include "vorn_doc/document.hpp"

namespace vorn::doc::persist {

// The folder named by VORN_WORKSPACE, else $XDG_DATA_HOME/so.vorn.db-client/workspace,
// else ~/.local/share/so.vorn.db-client/workspace.
std::filesystem::path default_workspace();

// Opens (creating when absent) the default workspace.
std::expected<Document, std::string> open();
// Opens (creating when absent) the given workspace folder.
std::expected<Document, std::string> open_folder(const std::filesystem::path& folder);

}  // namespace vorn::doc::persist
