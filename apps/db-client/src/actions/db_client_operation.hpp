#pragma once
// Database operations: requests to act on this instance's database work (connect,
// browse, run SQL, re-run history, show or export the result, focus the catalog).
// They never change the shared document.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <vorn_actions/encoded_action.hpp>

namespace dbc {

inline constexpr std::string_view DB_OPERATION_TYPE = "db_client.operation";

namespace operation {
struct FocusCatalog {
    std::string connection_id;
    std::optional<std::string> schema;
    bool operator==(const FocusCatalog&) const = default;
};
struct ShowResult {
    std::string connection_id;
    std::uint64_t result_generation = 0;
    bool operator==(const ShowResult&) const = default;
};
struct RunHistory {
    std::string connection_id;
    std::uint64_t generation = 0;
    bool operator==(const RunHistory&) const = default;
};
struct RunQuery {
    std::string connection_id;
    std::string sql;
    bool operator==(const RunQuery&) const = default;
};
struct Connect {
    std::string connection_id;
    bool operator==(const Connect&) const = default;
};
struct BrowseTable {
    std::string connection_id;
    std::string schema;
    std::string table;
    bool operator==(const BrowseTable&) const = default;
};
struct ExportCsv {
    std::string connection_id;
    std::uint64_t result_generation = 0;
    bool operator==(const ExportCsv&) const = default;
};
}  // namespace operation

// The order is the variant index of the encoding.
using DbClientOperation = std::variant<operation::FocusCatalog, operation::ShowResult, operation::RunHistory,
                                       operation::RunQuery, operation::Connect, operation::BrowseTable,
                                       operation::ExportCsv>;

// {"Variant": {fields in declaration order}}; an absent schema is null.
vorn::actions::EncodedAction encode_operation(const DbClientOperation& op);
// Accepts the object form and the array form (field values in order); anything
// else is refused with the reader's message.
std::expected<DbClientOperation, std::string> decode_operation(std::string_view payload);

}  // namespace dbc
