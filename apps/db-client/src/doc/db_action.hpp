#pragma once
// Document actions: every change to saved connections and saved queries, as a small
// serialisable command of the action type "db_client.action".
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "engines/connection.hpp"
#include "vorn_doc/document.hpp"

namespace dbc {

inline constexpr std::string_view DB_ACTION_TYPE = "db_client.action";

// An action type plus its JSON payload, as handed to the action framework.
struct EncodedAction {
    std::string type;
    std::string payload;

    bool operator==(const EncodedAction&) const = default;
};

struct DbAction {
    struct AddConnection {
        std::string id;
        std::string name;
        std::string engine;
        std::string host;
        std::uint16_t port = 0;
        std::string database;
        std::string user;
        std::string file_path;
        bool operator==(const AddConnection&) const = default;
    };
    struct RemoveConnection {
        std::string id;
        bool operator==(const RemoveConnection&) const = default;
    };
    struct RenameConnection {
        std::string id;
        std::string name;
        bool operator==(const RenameConnection&) const = default;
    };
    struct SaveQuery {
        std::string id;
        std::string name;
        std::string sql;
        bool operator==(const SaveQuery&) const = default;
    };
    struct RemoveQuery {
        std::string id;
        bool operator==(const RemoveQuery&) const = default;
    };
    // The order is the variant index of the encoding.
    using Variant = std::variant<AddConnection, RemoveConnection, RenameConnection, SaveQuery, RemoveQuery>;

    Variant value;

    bool operator==(const DbAction&) const = default;

    // Every field of the connection except its password.
    static DbAction add_connection(const ConnectionConfig& config);
    static DbAction remove_connection(const Uuid& id);
    static DbAction rename_connection(const Uuid& id, std::string name);
    // A new saved query under a fresh random id.
    static DbAction save_query(std::string name, std::string sql);
    static DbAction remove_query(const Uuid& id);
};

// {"Variant": {fields in declaration order}}.
EncodedAction encode_db_action(const DbAction& action);
// Accepts the object form (fields in any order) and the array form (fields in order);
// anything else is refused with the reader's message.
std::expected<DbAction, std::string> decode_db_action(std::string_view payload);

// Applies the action to the shared document as one change. Values are written only where
// they differ, so repeating an action changes nothing. An unknown id succeeds without effect.
std::expected<void, std::string> apply_db_action(vorn::doc::Document& doc, const DbAction& action);
// Decodes a "db_client.action" payload and applies it.
std::expected<void, std::string> apply_db_action_payload(vorn::doc::Document& doc, std::string_view payload);

}  // namespace dbc
