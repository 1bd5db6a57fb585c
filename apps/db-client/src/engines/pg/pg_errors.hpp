#pragma once
// libpq handles and the library's error texts (trailing line breaks removed).
#include <memory>
#include <string>

#include <libpq-fe.h>

namespace dbc::pg {

struct ConnCloser {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
struct CancelCloser {
    void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};
using ConnPtr = std::unique_ptr<PGconn, ConnCloser>;
using ResultPtr = std::unique_ptr<PGresult, ResultCloser>;
using CancelPtr = std::unique_ptr<PGcancel, CancelCloser>;

// The connection's last error message.
std::string connection_error(const PGconn* conn);
// The result's error message, or the connection's when the result is missing or has none.
std::string result_error(const PGconn* conn, const PGresult* result);

}  // namespace dbc::pg
