/*
 * Runs all database work on one dedicated thread. WorkerHandle::spawn starts a thread that runs a
 * WorkerLoop over the shared request channel, and the loop posts each answer to the response
 * channel before calling the registered notify callback. The loop keeps at most one session, along
 * with the config that opened it and the catalog it last sent, so a lost session can be reopened
 * and row counts refreshed without reading the whole catalog again. Connect attempts are numbered
 * on the sending side, and the worker reads those atomics to give up early. Query cancellation
 * goes through the CancelSlot, and pending_ counts the requests that still have no answer.
 */
#include "worker/worker.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "engines/session.hpp"
#include "engines/statement_kind.hpp"

namespace dbc {

namespace {

// Merges one lambda per alternative into a single callable, so std::visit can dispatch a variant
// to the right lambda.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A connect gives up once a later one was sent or it was cancelled.
class AttemptStop final : public ConnectStop {
public:
    AttemptStop(const WorkerHandle::ConnectAttempts& attempts, std::uint64_t attempt)
        : attempts_(attempts), attempt_(attempt) {}
    // Attempt 0 is never stopped. For attempt 3: once another Connect raises sent to 4, it stops;
    // once cancel_connect stores cancelled = 3, it stops; an earlier cancel that left cancelled =
    // 2 does not stop it.
    bool requested() const override {
        return attempt_ != 0 && (attempts_.sent.load() > attempt_ || attempts_.cancelled.load() >= attempt_);
    }

private:
    // Refers to the ConnectAttempts inside Shared, which the thread's lambda keeps alive through
    // its shared_ptr for as long as the loop runs.
    const WorkerHandle::ConnectAttempts& attempts_;
    std::uint64_t attempt_;
};

class WorkerLoop {
public:
    WorkerLoop(Channel<WorkerRequest>& requests, Channel<WorkerResponse>& responses, CancelSlot& slot,
               const WorkerHandle::ConnectAttempts& connects, WorkerHandle::ResponseNotice& notice)
        : requests_(requests), responses_(responses), slot_(slot), connects_(connects), notice_(notice) {}

    // Ends when the request channel is closed and drained, on Shutdown, or when the response
    // channel refuses a send. Shutdown itself gets no answer.
    void run() {
        while (auto next = requests_.receive()) {
            if (std::holds_alternative<request::Shutdown>(*next)) break;
            // The answer is queued before the callback runs, so whoever the callback wakes already
            // finds it in poll_responses.
            if (!responses_.send(handle(std::move(*next)))) break;
            notice_.tell();
        }
        // The session is closed here on the worker thread, before the request channel is closed.
        session_.reset();
        // Nobody will read further requests: let later sends fail instead of piling up.
        requests_.close();
    }

private:
    // run breaks on Shutdown before calling handle, so the Shutdown arm is not reached from run;
    // it exists so the visit covers every alternative.
    WorkerResponse handle(WorkerRequest&& req) {
        return std::visit(Overloaded{
                              [&](request::Connect& r) { return connect(r); },
                              [&](request::RunQuery& r) { return run(r); },
                              [&](request::BrowseTable& r) { return browse(r); },
                              [](request::Shutdown&) -> WorkerResponse { return response::ConnectFailed{}; },
                          },
                          req);
    }

    // On failure, the previous session, config and catalog are all dropped, so a later RunQuery or
    // BrowseTable answers NO_LIVE_CONNECTION. A catalog that fails to load still counts as
    // connected and is sent as an empty Catalog.
    WorkerResponse connect(request::Connect& r) {
        const AttemptStop stop(connects_, r.attempt);
        auto opened = open_session(r.config, &stop);
        if (!opened) {
            session_.reset();
            config_.reset();
            last_catalog_.reset();
            return response::ConnectFailed{r.config.id, r.config.name, std::move(opened.error())};
        }
        // The catalog is read from the newly opened session before adopt moves that session into
        // session_.
        auto catalog = load_catalog(*opened);
        adopt(std::move(*opened));
        if (catalog)
            last_catalog_ = *catalog;
        else
            last_catalog_.reset();
        response::Connected connected{r.config.id, r.config.name, catalog ? std::move(*catalog) : Catalog{}};
        // config_ is set only after a successful open; revive uses it to reopen the same
        // connection.
        config_ = std::move(r.config);
        return connected;
    }

    // Out of line: inlined into the loop, GCC's variant analysis warns of an uninitialised index.
    [[gnu::noinline]] void adopt(DbSession&& opened) {
        session_.reset();
        session_.emplace(std::move(opened));
    }

    // A session known to be lost is opened again, once per request, before the request
    // runs: the notice says so, or the error says why it could not be.
    std::expected<std::optional<std::string>, std::string> revive() {
        // With no session, no config or a session that is not lost, it returns an empty notice. If
        // reopening fails, the lost session stays in session_ and the error is returned. The
        // transaction flag is read before adopt replaces the old session.
        if (!session_ || !config_ || !session_lost(*session_)) return std::nullopt;
        const bool had_transaction = session_had_transaction(*session_);
        auto reopened = open_session(*config_);
        if (!reopened) return std::unexpected(RECONNECT_FAILED + reopened.error());
        adopt(std::move(*reopened));
        return std::string(had_transaction ? RECONNECTED_TRANSACTION_GONE : RECONNECTED);
    }

    // The steps run in a fixed order: revive, store the cancel handle, run the statement, then
    // clear the slot. The slot is keyed by connection id and query id, so a cancel that names any
    // other query finds nothing.
    WorkerResponse run(request::RunQuery& r) {
        if (!session_) {
            return response::QueryFinished{std::unexpected(std::string(NO_LIVE_CONNECTION)), r.connection_id,
                                           r.query_id, std::nullopt, std::nullopt};
        }
        auto revived = revive();
        if (!revived)
            return response::QueryFinished{std::unexpected(std::move(revived.error())), r.connection_id, r.query_id,
                                           std::nullopt, std::nullopt};
        const StatementIdentity id{r.connection_id, r.query_id};
        // If no cancel handle can be made, the slot stays empty and cancel() returns false for
        // this statement.
        if (auto handle = make_cancel_handle(*session_)) slot_.store(id, std::move(*handle));
        QueryOutcome result = run_query(*session_, r.sql);
        // Clearing right after the run keeps a late cancel from reaching the statement of the next
        // request.
        slot_.clear(id);

        std::optional<Catalog> catalog;
        // After a reconnect, the full catalog is read and sent unless the reopened session is
        // already lost again. Without a reconnect, only a successful statement that returned no
        // rows can lead to a catalog.
        if (*revived && !session_lost(*session_)) {
            catalog = read_catalog();
        } else if (result && !result->returned_rows) {
            // Structure is read again only after statements that can change it; after one
            // that changes rows only the counts are; after SET, BEGIN and the like nothing.
            switch (statement_effect(r.sql)) {
                case StatementEffect::Session: break;
                case StatementEffect::Data:
                    // The cached catalog is copied, the counts are refreshed in the copy, and the
                    // copy becomes the new cache, so the next Data statement starts from the
                    // counts just sent.
                    if (last_catalog_) {
                        // Only the table the statement names is counted again.
                        catalog = *last_catalog_;
                        const auto target = changed_table(r.sql);
                        refresh_row_counts(*session_, *catalog, target ? &*target : nullptr);
                        last_catalog_ = catalog;
                        break;
                    }
                    // With no cached catalog to refresh, a full read is done instead.
                    [[fallthrough]];
                case StatementEffect::ReadOnly:  // SELECT … INTO made a table
                case StatementEffect::Structure: catalog = read_catalog(); break;
            }
        }
        return response::QueryFinished{std::move(result), r.connection_id, r.query_id, std::move(catalog),
                                       std::move(*revived)};
    }

    // On failure it returns nothing and leaves last_catalog_ unchanged, so the answer then carries
    // no catalog.
    std::optional<Catalog> read_catalog() {
        auto reread = load_catalog(*session_);
        if (!reread) return std::nullopt;
        last_catalog_ = *reread;
        return std::move(*reread);
    }

    // The result starts as NO_LIVE_CONNECTION and is replaced only when a session exists. Nothing
    // is stored in the cancel slot, so cancel() cannot stop a browse.
    WorkerResponse browse(request::BrowseTable& r) {
        std::optional<std::string> notice;
        QueryOutcome result = QueryOutcome(std::unexpected(std::string(NO_LIVE_CONNECTION)));
        if (session_) {
            auto revived = revive();
            if (!revived) {
                result = QueryOutcome(std::unexpected(std::move(revived.error())));
            } else {
                notice = std::move(*revived);
                result = browse_table(*session_, r.schema, r.table, r.limit, r.offset);
            }
        }
        return response::BrowseFinished{std::move(result), std::move(r.schema), std::move(r.table), r.connection_id,
                                        r.offset, std::move(notice)};
    }

    Channel<WorkerRequest>& requests_;
    Channel<WorkerResponse>& responses_;
    CancelSlot& slot_;
    const WorkerHandle::ConnectAttempts& connects_;
    WorkerHandle::ResponseNotice& notice_;
    std::optional<DbSession> session_;
    std::optional<ConnectionConfig> config_;  // of the live session, to reconnect it when lost
    std::optional<Catalog> last_catalog_;     // as last sent, for refreshing its row counts
};

}  // namespace

WorkerHandle::WorkerHandle(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// The thread's lambda holds its own copy of the shared_ptr, so the channels and counters outlive
// whichever of the handle and the thread ends last.
WorkerHandle WorkerHandle::spawn() {
    auto shared = std::make_shared<Shared>();
    std::thread thread;
    try {
        thread = std::thread([shared] {
            pthread_setname_np(pthread_self(), "db-worker");
            WorkerLoop(shared->requests, shared->responses, shared->cancel_slot, shared->connects, shared->notice).run();
            // Closing the responses lets a blocked wait_responses return empty instead of waiting
            // forever.
            shared->responses.close();
        });
    } catch (const std::system_error&) {
        std::fputs("spawn db worker thread\n", stderr);
        std::abort();
    }
    return WorkerHandle(std::move(shared), std::move(thread));
}

// Shutdown is queued behind every request already sent, so those are answered before the join
// returns.
WorkerHandle::~WorkerHandle() {
    if (!shared_) return;  // moved from
    shared_->requests.send(request::Shutdown{});
    if (thread_.joinable()) thread_.join();
}

void WorkerHandle::set_on_response(std::function<void()> notify) { shared_->notice.set(std::move(notify)); }

void WorkerHandle::send(WorkerRequest request) {
    // Pre-increment numbers attempts from 1, so 0 stays free for AttemptStop to treat as never
    // stopped. The number is stored in sent before the request is queued, so the worker never sees
    // sent below the attempt.
    if (auto* connect = std::get_if<request::Connect>(&request)) connect->attempt = ++shared_->connects.sent;
    ++pending_;
    // A refused send undoes the increment, since no answer will ever come for that request.
    if (!shared_->requests.send(std::move(request)) && pending_ > 0) --pending_;
}

void WorkerHandle::received() {
    if (pending_ > 0) --pending_;
}

// Never blocks. Each answer drained here lowers pending_ by one.
std::vector<WorkerResponse> WorkerHandle::poll_responses() {
    std::vector<WorkerResponse> out;
    while (auto response = shared_->responses.try_receive()) {
        received();
        out.push_back(std::move(*response));
    }
    return out;
}

// If the worker has ended and closed the responses, receive returns empty; pending_ is then set to
// 0 because nothing more can arrive.
std::vector<WorkerResponse> WorkerHandle::wait_responses() {
    std::vector<WorkerResponse> out;
    while (pending_ > 0) {
        auto response = shared_->responses.receive();
        if (!response) {
            pending_ = 0;
            break;
        }
        received();
        out.push_back(std::move(*response));
    }
    return out;
}

// Copies the newest attempt number into cancelled, which stops that attempt and every earlier one.
// A Connect sent later gets a higher number and is not affected.
void WorkerHandle::cancel_connect() { shared_->connects.cancelled.store(shared_->connects.sent.load()); }

// take removes the handle from the slot, so a second cancel for the same statement returns false.
bool WorkerHandle::cancel(const Uuid& connection_id, std::uint64_t query_id) {
    auto handle = shared_->cancel_slot.take(StatementIdentity{connection_id, query_id});
    if (!handle) return false;
    start_cancel(std::move(*handle));
    return true;
}

}  // namespace dbc
