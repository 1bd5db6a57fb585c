/*
 * Routes warnings to a replaceable sink, or to stderr as "warning: message: detail" when no sink
 * is set. One mutex guards the sink and is held while the sink runs. Records are therefore
 * delivered one at a time, set_sink waits for a running sink, and a sink must not call warning
 * itself.
 */
#include "vorn_actions/log.hpp"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace vorn::actions::log {
namespace {

std::mutex sink_mutex;
Sink current_sink;

void write_to_stderr(const Record& record) {
    auto line = record.detail.empty() ? fmt::format("warning: {}\n", record.message)
                                      : fmt::format("warning: {}: {}\n", record.message, record.detail);
    std::fputs(line.c_str(), stderr);
}

}  // namespace

Sink set_sink(Sink sink) {
    std::lock_guard lock(sink_mutex);
    std::swap(current_sink, sink);
    // Returns the previous sink. Setting an empty sink sends later warnings to stderr again.
    return sink;
}

void warning(std::string_view message, std::string_view detail) {
    Record record{Level::Warning, std::string(message), std::string(detail)};
    std::lock_guard lock(sink_mutex);
    if (current_sink) {
        current_sink(record);
    } else {
        write_to_stderr(record);
    }
}

}  // namespace vorn::actions::log
