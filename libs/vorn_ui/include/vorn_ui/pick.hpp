#pragma once
// The file chooser: asks where to save through the desktop's portal on a thread
// of its own, or, without a portal, through the toolkit's in-window prompt. The
// answer arrives on a one-message channel the user-interface thread polls.
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vorn_ui/loop.hpp"

namespace vorn::ui {

// A named set of glob patterns ("CSV (comma-separated values)", "*.csv").
struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;

    static FileFilter create(std::string name);
    FileFilter&& glob(std::string pattern) &&;
    FileFilter& glob(std::string pattern) &;
};

struct PickCancelled {
    bool operator==(const PickCancelled&) const = default;
};
struct PickError {
    std::string text;
    bool operator==(const PickError&) const = default;
};
// A chosen path, a cancellation by the user, or why the dialog could not be shown.
using PickAnswer = std::variant<std::filesystem::path, PickCancelled, PickError>;

// Why try_recv has no answer: none yet, or the sending side is gone without one.
enum class PickRecvError { Empty, Disconnected };

namespace detail {
struct PickChannel;
}

// The receiving end of the one-message channel.
class PickReceiver {
public:
    PickReceiver() = default;
    explicit PickReceiver(std::shared_ptr<detail::PickChannel> channel) : channel_(std::move(channel)) {}
    // Never blocks. After the answer was taken, Disconnected.
    std::expected<PickAnswer, PickRecvError> try_recv();
    // Blocks up to `timeout` for the answer (tests and shutdown).
    std::expected<PickAnswer, PickRecvError> recv_timeout(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<detail::PickChannel> channel_;
};

class PickRequest {
public:
    // Asks where to save: dialog title, the accept button's label, the suggested file name.
    static PickRequest save(std::string title, std::string accept_label, std::string suggested_name);
    PickRequest&& filter(FileFilter f) &&;
    PickRequest& filter(FileFilter f) &;
    // The folder the dialog starts in (default: the working directory).
    PickRequest&& folder(std::filesystem::path dir) &&;
    // Names the thread the dialog runs on (the kernel keeps 15 bytes of it).
    PickRequest&& thread_name(std::string name) &&;
    PickRequest& thread_name(std::string name) &;
    // The loop to wake when the answer arrives.
    PickRequest&& wake(LoopHandle loop) &&;
    PickRequest& wake(LoopHandle loop) &;

    // Starts the dialog and returns where its answer arrives.
    PickReceiver send() &&;
    PickReceiver send() &;

    const std::string& title() const { return title_; }
    const std::string& accept_label() const { return accept_label_; }
    const std::string& suggested_name() const { return suggested_name_; }
    const std::vector<FileFilter>& filters() const { return filters_; }
    const std::filesystem::path& start_folder() const { return folder_; }
    const std::string& thread() const { return thread_name_; }

private:
    std::string title_;
    std::string accept_label_;
    std::string suggested_name_;
    std::vector<FileFilter> filters_;
    std::filesystem::path folder_;
    std::string thread_name_ = "vorn-pick";
    LoopHandle loop_;
};

// A request waiting for an answer from inside the window: the in-window save
// prompt, or an automation script's `pick` step.
class PendingPick {
public:
    PendingPick(PickRequest request, std::shared_ptr<detail::PickChannel> channel);
    PendingPick(PendingPick&&) noexcept;
    PendingPick& operator=(PendingPick&&) noexcept;
    ~PendingPick();  // closes the channel when nobody answered

    const PickRequest& request() const { return request_; }
    // The field's preset: the start folder joined with the suggested name.
    std::filesystem::path suggested_path() const;
    void answer(PickAnswer answer);

private:
    PickRequest request_;
    std::shared_ptr<detail::PickChannel> channel_;
};

// The requests that wait for the window (no portal answered them).
std::optional<PendingPick> take_pending_prompt();
bool has_pending_prompt();
// The loop woken when a prompt starts waiting.
void set_prompt_wake(LoopHandle loop);

// While scripted, requests are not shown at all: the script answers them.
void set_pick_scripted(bool scripted);
bool pick_scripted();
// The script's answer: given to the oldest waiting request, or kept for the next one.
void answer_scripted_pick(PickAnswer answer);

}  // namespace vorn::ui
