#pragma once
// What this instance holds, as resources with verbs, and the search entries of the
// provider "Database" in the catalog shared with the toolkit's search. Rebuilt only
// when its fingerprint changes.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vorn_actions/resource.hpp>
#include <vorn_actions/search_catalog.hpp>

#include "doc/document_schema.hpp"
#include "session/session_state.hpp"

namespace vorn::doc {
class Document;
}

namespace dbc {

inline constexpr std::string_view SEARCH_PROVIDER = "Database";

namespace catalog_text {
inline constexpr std::string_view REFRESH_FAILED = "Database search index refresh failed: ";
inline constexpr std::string_view HISTORY_NOTE = "Local only \u2014 never shared with collaborators";
inline constexpr std::string_view SAVED_QUERY_NOTE = "Collaborative saved query";
inline constexpr std::string_view NOT_CONNECTED_CODE = "not_connected";
inline constexpr std::string_view NOT_CONNECTED = "Open a saved connection before running SQL";
}  // namespace catalog_text

// Everything the catalog is built from.
struct CatalogInputs {
    const SessionState& session;
    std::vector<SavedQuery> saved_queries;
    std::string editor_text;
    std::string heads;  // the document's heads as text
    bool connection_changes_allowed = true;
};

// The inputs read from the document (none: no saved queries, no heads).
CatalogInputs catalog_inputs(const SessionState& session, const vorn::doc::Document* doc,
                             std::string_view editor_text, bool connection_changes_allowed);

// Every piece of state the resources show, as one text.
std::string catalog_fingerprint(const CatalogInputs& in);

struct BuiltCatalog {
    std::vector<vorn::actions::Resource> resources;  // the workspace resource not among them
    std::vector<vorn::actions::SearchEntry> entries;
    vorn::actions::Resource workspace;
};
BuiltCatalog build_resource_catalog(const CatalogInputs& in);

class ResourceCatalog {
public:
    // The shared search catalog is made by the first refresh.
    ResourceCatalog() = default;
    // Publishes into `shared`, which must offer the provider "Database".
    explicit ResourceCatalog(std::shared_ptr<vorn::actions::SearchCatalog> shared) : search_(std::move(shared)) {}

    std::shared_ptr<vorn::actions::SearchCatalog> search() const { return search_; }
    const std::vector<vorn::actions::Resource>& resources() const { return built_.resources; }
    const std::vector<vorn::actions::SearchEntry>& entries() const { return built_.entries; }
    // The workspace resource of the last rebuild (none before the first).
    std::vector<vorn::actions::Resource> workspace_resources() const;
    const std::string& fingerprint() const { return fingerprint_; }
    const std::optional<std::string>& error() const { return error_; }

    enum class Refresh : std::uint8_t { Unchanged, Rebuilt };
    // Rebuilds when the fingerprint changed; a failed publication is kept as the
    // error and tried again on the next call. When only the heads moved and the saved
    // queries are as they were, the indexed resources are kept and only the workspace
    // resource is built again.
    std::expected<Refresh, std::string> refresh(const CatalogInputs& in);

private:
    std::shared_ptr<vorn::actions::SearchCatalog> search_;
    std::string fingerprint_;
    std::string content_;  // the fingerprint without heads, with the saved queries' texts
    BuiltCatalog built_;
    bool built_once_ = false;
    std::optional<std::string> error_;
};

// The frame step's call: reads the saved queries and heads from the document.
std::expected<ResourceCatalog::Refresh, std::string> refresh_resource_catalog(ResourceCatalog& catalog,
                                                                              const SessionState& session,
                                                                              const vorn::doc::Document* doc,
                                                                              std::string_view editor_text,
                                                                              bool connection_changes_allowed);

}  // namespace dbc
