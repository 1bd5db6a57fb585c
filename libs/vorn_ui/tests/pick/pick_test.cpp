// The file chooser's channel through the real libportal on a private session bus
// (ctest runs this under dbus-run-session), with a stand-in portal service
// answering SaveFile; without the service, the in-window prompt answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "vorn_ui/pick.hpp"

extern char** environ;

namespace vorn::ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The stand-in portal, running until the end of the scope.
class FakePortal {
public:
    // Spawns the script under the configured Python with the mode and the record path, its stdout
    // going to a pipe, and reads one line. Ready means exactly "ready". If the pipe fails, nothing
    // is spawned. If the spawn fails, the parent has already closed its write end, so the read
    // hits end of file and ready stays false.
    FakePortal(const std::string& mode, const fs::path& record) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string script = FAKE_PORTAL_SCRIPT, python = SYSTEM_PYTHON, rec = record.string();
        char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                        const_cast<char*>(mode.c_str()), const_cast<char*>(rec.c_str()), nullptr};
        if (posix_spawn(&pid_, python.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // Ready once it owns the portal's name.
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        ready_ = line == "ready";
    }
    ~FakePortal() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// The request every test sends: one CSV filter, a starting folder, and a name for the thread the
// dialog runs on.
PickRequest csv_request() {
    return PickRequest::save("Export query results", "Export CSV", "query-results.csv")
        .filter(FileFilter::create("CSV (comma-separated values)").glob("*.csv"))
        .folder("/tmp/exports")
        .thread_name("db-client-export-csv");
}

// Compares the first line of each thread's comm file under /proc/self/task with the name.
bool thread_named(std::string_view name) {
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) return true;
    }
    return false;
}

class PickPortal : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips rather than fails when no bus is present.
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        // A per-pid record path, deleted first so a stale record cannot satisfy the final checks.
        record_ = fs::temp_directory_path() / ("pick-record-" + std::to_string(getpid()) + ".json");
        fs::remove(record_);
    }
    void TearDown() override { fs::remove(record_); }
    fs::path record_;
};

TEST_F(PickPortal, EveryAnswerOfThePortalReachesTheChannel) {
    struct Case {
        std::string mode;
        std::optional<PickAnswer> want;  // none: closed without an answer
    };
    const std::vector<Case> cases = {
        {"path:/tmp/exports/my results.csv", PickAnswer{fs::path("/tmp/exports/my results.csv")}},
        {"cancel", PickAnswer{PickCancelled{}}},
        {"fail", std::nullopt},  // an error: checked by kind below
        {"vanish", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FakePortal portal(c.mode, record_);
        ASSERT_TRUE(portal.ready());
        PickReceiver rx = csv_request().send();
        // The dialog runs on the named thread (the kernel keeps 15 bytes of the name).
        bool named = false;
        // Waits up to 50 × 5 ms for the dialog thread to appear.
        for (int i = 0; i < 50 && !named; ++i) {
            named = thread_named("db-client-expor");
            if (!named) std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(named);
        // Nothing arrives before the portal answers.
        EXPECT_EQ(rx.try_recv().error(), PickRecvError::Empty);
        auto got = rx.recv_timeout(10s);
        if (c.mode == "fail") {
            ASSERT_TRUE(got.has_value());
            ASSERT_TRUE(std::holds_alternative<PickError>(*got));
            EXPECT_FALSE(std::get<PickError>(*got).text.empty());
        } else if (c.mode == "vanish") {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), PickRecvError::Disconnected);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, *c.want);
        }
        // One message: afterwards the channel is closed.
        EXPECT_EQ(rx.try_recv().error(), PickRecvError::Disconnected);
    }
    // What the portal was asked.
    std::ifstream f(record_);
    const auto asked = nlohmann::json::parse(f);
    EXPECT_EQ(asked["title"], "Export query results");
    EXPECT_EQ(asked["current_name"], "query-results.csv");
    EXPECT_EQ(asked["current_folder"], "/tmp/exports");
    // Filters are recorded as pairs of a name and a list of (number, pattern) pairs; the glob
    // comes with the number 0.
    EXPECT_EQ(asked["filters"], nlohmann::json::parse(R"js([["CSV (comma-separated values)", [[0, "*.csv"]]]])js"));
}

TEST_F(PickPortal, WithoutAPortalTheWindowAsks) {
    PickReceiver rx = csv_request().send();
    std::optional<PendingPick> prompt;
    for (int i = 0; i < 500 && !prompt; ++i) {
        prompt = take_pending_prompt();
        if (!prompt) std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->request().accept_label(), "Export CSV");
    // The suggested path is the request's folder joined to its suggested name.
    EXPECT_EQ(prompt->suggested_path(), fs::path("/tmp/exports/query-results.csv"));
    EXPECT_EQ(rx.try_recv().error(), PickRecvError::Empty);
    // The answer given, not the suggestion, is what reaches the channel.
    prompt->answer(fs::path("/tmp/elsewhere.csv"));
    auto got = rx.recv_timeout(1s);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, PickAnswer{fs::path("/tmp/elsewhere.csv")});

    // A prompt dropped without an answer closes the channel.
    PickReceiver rx2 = csv_request().send();
    for (int i = 0; i < 500 && !has_pending_prompt(); ++i) std::this_thread::sleep_for(10ms);
    // Taking the prompt and dropping it without an answer closes the channel.
    take_pending_prompt().reset();
    EXPECT_EQ(rx2.recv_timeout(1s).error(), PickRecvError::Disconnected);
}

TEST(PickScripted, TheScriptAnswersBeforeOrAfterTheRequest) {
    // In scripted mode answers come from answer_scripted_pick. A waiting request receives the
    // answer at once, and an answer given before any request is kept for the next one.
    set_pick_scripted(true);
    PickReceiver first = csv_request().send();
    EXPECT_EQ(first.try_recv().error(), PickRecvError::Empty);
    answer_scripted_pick(fs::path("/tmp/a.csv"));
    EXPECT_EQ(*first.try_recv(), PickAnswer{fs::path("/tmp/a.csv")});
    answer_scripted_pick(PickCancelled{});
    PickReceiver second = csv_request().send();
    EXPECT_EQ(*second.try_recv(), PickAnswer{PickCancelled{}});
    PickReceiver third = csv_request().send();
    set_pick_scripted(false);  // the script ended: nobody will answer
    // Leaving scripted mode closes the channel of a request still waiting.
    EXPECT_EQ(third.try_recv().error(), PickRecvError::Disconnected);
}

}  // namespace
}  // namespace vorn::ui
