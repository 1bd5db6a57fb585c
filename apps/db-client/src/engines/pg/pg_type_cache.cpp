/*
 * Caches pg_type rows by OID for one session. resolve collects the OIDs not yet cached into one
 * array literal and reads them with a single query that left-joins the element type for arrays. It
 * then stores a placeholder for each requested OID the server did not return. After resolve
 * succeeds, knows_all is true for those OIDs and get can be called; get throws std::out_of_range,
 * through at, for an OID that was never resolved.
 */
#include "engines/pg/pg_type_cache.hpp"

#include <charconv>
#include <memory>

#include <fmt/format.h>
#include <libpq-fe.h>

#include "engines/pg/pg_errors.hpp"

namespace dbc::pg {

namespace {

// All OIDs go in one array parameter, so the statement text is fixed whatever their number.
// COALESCE gives non-array rows an empty element name and category 'U'.
constexpr const char* kTypeQuery =
    "SELECT t.oid, t.typname, t.typtype, t.typcategory, t.typelem, COALESCE(e.typname, ''), "
    "COALESCE(e.typcategory, 'U') "
    "FROM pg_catalog.pg_type t LEFT JOIN pg_catalog.pg_type e ON e.oid = t.typelem "
    "WHERE t.oid = ANY($1::pg_catalog.oid[])";

Oid parse_oid(const char* text) {
    Oid value = 0;
    // Text that is not a number leaves the result at 0.
    std::from_chars(text, text + std::char_traits<char>::length(text), value);
    return value;
}

}  // namespace

bool PgTypeCache::knows_all(std::span<const Oid> oids) const {
    for (Oid o : oids)
        if (!types_.contains(o)) return false;
    return true;
}

std::expected<void, std::string> PgTypeCache::resolve(PGconn* conn, std::span<const Oid> oids) {
    std::string list = "{";
    for (Oid o : oids) {
        if (types_.contains(o)) continue;
        if (list.size() > 1) list += ',';
        list += fmt::format("{}", o);
    }
    // A list of just "{" means every OID is already cached, so no query is sent.
    if (list.size() == 1) return {};
    list += '}';
    const char* values[] = {list.c_str()};
    // The parameter is sent as text with no declared type; the cast in the query gives it its
    // type.
    ResultPtr result(PQexecParams(conn, kTypeQuery, 1, nullptr, values, nullptr, nullptr, 0));
    // On failure the error is returned and no new entries are stored.
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return std::unexpected(result_error(conn, result.get()));
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        PgTypeInfo info;
        info.oid = parse_oid(PQgetvalue(result.get(), row, 0));
        info.name = PQgetvalue(result.get(), row, 1);
        info.kind = PQgetvalue(result.get(), row, 2)[0];
        info.category = PQgetvalue(result.get(), row, 3)[0];
        info.is_array = info.category == 'A';
        if (info.is_array) {
            info.element_oid = parse_oid(PQgetvalue(result.get(), row, 4));
            info.element_name = PQgetvalue(result.get(), row, 5);
            info.element_category = PQgetvalue(result.get(), row, 6)[0];
        }
        types_[info.oid] = std::move(info);
    }
    // The placeholders let get succeed for every requested OID, even one dropped from pg_type
    // since it was seen.
    for (Oid o : oids) {
        if (types_.contains(o)) continue;
        PgTypeInfo unknown;
        unknown.oid = o;
        unknown.name = "unknown";
        types_[o] = std::move(unknown);
    }
    return {};
}

const PgTypeInfo& PgTypeCache::get(Oid oid) const { return types_.at(oid); }

}  // namespace dbc::pg
