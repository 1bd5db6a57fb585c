#include "engines/sqlite/statement_deadline.hpp"

namespace dbc::sqlite {

StatementDeadline::StatementDeadline(sqlite3* db, std::chrono::milliseconds limit)
    : thread_([this, db, limit] {
          std::unique_lock lock(mutex_);
          if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
          // Under the lock, so end() cannot return while the interrupt is on its way; one
          // that lands after the statement finished is cleared when the next one starts.
          sqlite3_interrupt(db);
          passed_ = true;
      }) {}

StatementDeadline::~StatementDeadline() { end(); }

bool StatementDeadline::end() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
    return passed_;
}

}  // namespace dbc::sqlite
