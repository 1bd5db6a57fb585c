#pragma once
// UTF-8 checks for values arriving from database servers.
#include <string>
#include <string_view>

namespace dbc {

bool is_valid_utf8(std::string_view bytes);
// Copies the bytes into `out` and checks them in the same pass. False when they are not
// valid UTF-8 (`out` then holds the bytes as they came).
bool assign_valid_utf8(std::string& out, std::string_view bytes);
// Each maximal invalid subsequence becomes U+FFFD; valid text is returned unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace dbc
