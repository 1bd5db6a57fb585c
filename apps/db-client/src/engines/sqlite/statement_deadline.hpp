#pragma once
// A time limit for one statement on a connection.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dbc::sqlite {

// Interrupts the connection's running statement once `limit` passes, unless end() came
// first. A helper thread calls sqlite3_interrupt, which also stops a whole-table count:
// that runs as one step and never reaches the progress handler.
class StatementDeadline {
public:
    StatementDeadline(sqlite3* db, std::chrono::milliseconds limit);
    StatementDeadline(const StatementDeadline&) = delete;
    StatementDeadline& operator=(const StatementDeadline&) = delete;
    ~StatementDeadline();

    // Call once the statement is done. True when the limit passed first (the statement
    // then failed as interrupted, or finished just as the limit came).
    bool end();

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool passed_ = false;
    std::thread thread_;
};

}  // namespace dbc::sqlite
