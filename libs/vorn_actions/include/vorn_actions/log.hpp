#pragma once
// The one logging facade of the framework. Records go to a replaceable sink
// (stderr by default) so that tests can capture them.
#include <functional>
#include <string>
#include <string_view>

namespace vorn::actions::log {

enum class Level { Warning };

struct Record {
    Level level = Level::Warning;
    std::string message;  // fixed text, e.g. "action dispatch failed"
    std::string detail;   // what went wrong this time
};

using Sink = std::function<void(const Record&)>;

// Installs a sink and returns the previous one; an empty sink restores stderr.
Sink set_sink(Sink sink);

void warning(std::string_view message, std::string_view detail);

// Routes records to `sink` for the lifetime of the guard.
class ScopedSink {
public:
    explicit ScopedSink(Sink sink) : previous_(set_sink(std::move(sink))) {}
    ~ScopedSink() { set_sink(std::move(previous_)); }
    ScopedSink(const ScopedSink&) = delete;
    ScopedSink& operator=(const ScopedSink&) = delete;

private:
    Sink previous_;
};

}  // namespace vorn::actions::log
