/*
 * Hands save-file requests off and carries their answers back through a shared one-shot channel. A
 * request goes to a scripted queue when scripted mode is on. Otherwise it goes to a detached
 * thread that runs the desktop portal, and when no portal exists that thread queues it as a
 * PendingPick for the window to prompt. The first deliver or close on a channel wins: it wakes any
 * recv_timeout waiter and pokes the requester's loop so try_recv can poll. One process-wide Queues
 * holds the prompt and scripted queues under one mutex, and a queued PendingPick closes its
 * channel if it is dropped unanswered.
 */
#include "vorn_ui/pick.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "pick/portal.hpp"

namespace vorn::ui {

namespace detail {

// One-shot slot shared by the receiver and whoever answers; the other fields are touched only
// under mutex, and wake is set in send() before the channel is shared.
struct PickChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<PickAnswer> answer;
    bool closed = false;  // the sender is gone
    bool taken = false;
    LoopHandle wake;

    // Delivering also sets closed, so once the answer is taken, take() reports Disconnected rather
    // than Empty; a second deliver, or a deliver after close, is dropped.
    void deliver(PickAnswer a) {
        {
            std::lock_guard lock(mutex);
            if (closed || answer) return;
            answer = std::move(a);
            closed = true;
        }
        // Notify and wake run after the lock is released, so a woken waiter can take the mutex at
        // once.
        cv.notify_all();
        wake.wake();
    }
    // Closing an already closed or answered channel does nothing, so a destructor's close after
    // answer() sends no second wake.
    void close() {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            closed = true;
        }
        cv.notify_all();
        wake.wake();
    }
};

void deliver(const std::shared_ptr<PickChannel>& ch, PickAnswer answer) { ch->deliver(std::move(answer)); }
void close(const std::shared_ptr<PickChannel>& ch) { ch->close(); }

}  // namespace detail

namespace {

// In scripted mode, requests without an answer wait in scripted_waiting and answers without a
// request wait in scripted_ready; send() and answer_scripted_pick each drain the other queue
// first, so at most one of the two is non-empty.
struct Queues {
    std::mutex mutex;
    std::deque<PendingPick> prompts;
    LoopHandle prompt_wake;
    bool scripted = false;
    std::deque<PendingPick> scripted_waiting;
    std::deque<PickAnswer> scripted_ready;
};

Queues& queues() {
    // A function-local static is built once, thread-safely, so pick threads and the UI thread
    // share one instance.
    static Queues q;
    return q;
}

// Caller must hold ch.mutex. Example: before any answer it returns Empty; after deliver, the first
// call yields the answer and later calls return Disconnected, because closed stays true.
std::expected<PickAnswer, PickRecvError> take(detail::PickChannel& ch) {
    if (ch.answer) {
        PickAnswer a = std::move(*ch.answer);
        ch.answer.reset();
        ch.taken = true;
        return a;
    }
    return std::unexpected(ch.closed ? PickRecvError::Disconnected : PickRecvError::Empty);
}

}  // namespace

// ---- filters ----

FileFilter FileFilter::create(std::string name) { return FileFilter{std::move(name), {}}; }
// The && overload lets a temporary be chained and moved on; the & overload below changes a named
// filter in place.
FileFilter&& FileFilter::glob(std::string pattern) && {
    patterns.push_back(std::move(pattern));
    return std::move(*this);
}
FileFilter& FileFilter::glob(std::string pattern) & {
    patterns.push_back(std::move(pattern));
    return *this;
}

// ---- receiver ----

std::expected<PickAnswer, PickRecvError> PickReceiver::try_recv() {
    if (!channel_) return std::unexpected(PickRecvError::Disconnected);
    std::lock_guard lock(channel_->mutex);
    return take(*channel_);
}

std::expected<PickAnswer, PickRecvError> PickReceiver::recv_timeout(std::chrono::milliseconds timeout) {
    if (!channel_) return std::unexpected(PickRecvError::Disconnected);
    std::unique_lock lock(channel_->mutex);
    // The predicate guards against spurious wakeups; on timeout with neither set, take returns
    // Empty, and a zero timeout acts like try_recv.
    channel_->cv.wait_for(lock, timeout, [&] { return channel_->answer || channel_->closed; });
    return take(*channel_);
}

// ---- request ----

PickRequest PickRequest::save(std::string title, std::string accept_label, std::string suggested_name) {
    PickRequest r;
    r.title_ = std::move(title);
    r.accept_label_ = std::move(accept_label);
    r.suggested_name_ = std::move(suggested_name);
    // The error_code overload does not throw; on failure folder_ stays empty, which
    // run_portal_save passes to the portal as no folder.
    std::error_code ec;
    r.folder_ = std::filesystem::current_path(ec);
    return r;
}
PickRequest&& PickRequest::filter(FileFilter f) && {
    filters_.push_back(std::move(f));
    return std::move(*this);
}
PickRequest& PickRequest::filter(FileFilter f) & {
    filters_.push_back(std::move(f));
    return *this;
}
PickRequest&& PickRequest::folder(std::filesystem::path dir) && {
    folder_ = std::move(dir);
    return std::move(*this);
}
PickRequest&& PickRequest::thread_name(std::string name) && {
    thread_name_ = std::move(name);
    return std::move(*this);
}
PickRequest& PickRequest::thread_name(std::string name) & {
    thread_name_ = std::move(name);
    return *this;
}
PickRequest&& PickRequest::wake(LoopHandle loop) && {
    loop_ = std::move(loop);
    return std::move(*this);
}
PickRequest& PickRequest::wake(LoopHandle loop) & {
    loop_ = std::move(loop);
    return *this;
}

PickReceiver PickRequest::send() && { return static_cast<PickRequest&>(*this).send(); }

PickReceiver PickRequest::send() & {
    auto channel = std::make_shared<detail::PickChannel>();
    channel->wake = loop_;
    PickReceiver receiver(channel);
    {
        Queues& q = queues();
        std::unique_lock lock(q.mutex);
        // Scripted mode never starts a thread or touches the portal: an answer banked earlier by
        // answer_scripted_pick is delivered at once, otherwise the request waits for the next one.
        if (q.scripted) {
            if (!q.scripted_ready.empty()) {
                PickAnswer a = std::move(q.scripted_ready.front());
                q.scripted_ready.pop_front();
                // The queue lock is dropped before deliver takes the channel mutex and wakes the
                // requester's loop.
                lock.unlock();
                channel->deliver(std::move(a));
            } else {
                // The PendingPick holds a copy of the request and a second reference to the
                // channel.
                q.scripted_waiting.emplace_back(*this, channel);
            }
            return receiver;
        }
    }
    PickRequest copy = *this;
    try {
        std::thread([copy = std::move(copy), channel]() mutable {
            // Linux caps thread names at 15 characters plus the terminator, and pthread_setname_np
            // rejects longer ones.
            const std::string name = copy.thread().substr(0, 15);
            pthread_setname_np(pthread_self(), name.c_str());
            const auto outcome = detail::run_portal_save(copy, channel);
            if (outcome == detail::PortalOutcome::Unavailable) {
                // No portal: the window asks instead.
                Queues& q = queues();
                // The prompt wake is copied under the lock and called after it, so the queue mutex
                // is not held while waking.
                LoopHandle wake;
                {
                    std::lock_guard lock(q.mutex);
                    q.prompts.emplace_back(std::move(copy), channel);
                    wake = q.prompt_wake;
                }
                wake.wake();
                channel->wake.wake();
            }
        }).detach();
    } catch (const std::system_error& e) {
        // std::thread reports a failure to start with system_error; the receiver then gets an
        // error answer instead of waiting forever.
        channel->deliver(PickError{std::string("cannot start the file chooser thread: ") + e.what()});
    }
    return receiver;
}

// ---- waiting requests ----

PendingPick::PendingPick(PickRequest request, std::shared_ptr<detail::PickChannel> channel)
    : request_(std::move(request)), channel_(std::move(channel)) {}
PendingPick::PendingPick(PendingPick&&) noexcept = default;
// The current channel is closed before being replaced so its receiver learns no answer is coming;
// a moved-from PendingPick holds no channel, so its destructor closes nothing.
PendingPick& PendingPick::operator=(PendingPick&& o) noexcept {
    if (this != &o) {
        if (channel_) channel_->close();
        request_ = std::move(o.request_);
        channel_ = std::move(o.channel_);
    }
    return *this;
}
PendingPick::~PendingPick() {
    if (channel_) channel_->close();
}

std::filesystem::path PendingPick::suggested_path() const { return request_.start_folder() / request_.suggested_name(); }

// Answers at most once: the channel is released afterwards, so later calls and the destructor do
// nothing.
void PendingPick::answer(PickAnswer answer) {
    if (!channel_) return;
    channel_->deliver(std::move(answer));
    channel_.reset();
}

// Oldest first; the caller now answers the request or, by dropping it, closes it.
std::optional<PendingPick> take_pending_prompt() {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    if (q.prompts.empty()) return std::nullopt;
    PendingPick p = std::move(q.prompts.front());
    q.prompts.pop_front();
    return p;
}

bool has_pending_prompt() {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    return !q.prompts.empty();
}

// Only prompts queued after this call use the new handle, since each portal thread copies it when
// queuing.
void set_prompt_wake(LoopHandle loop) {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    q.prompt_wake = std::move(loop);
}

// Turning scripted mode off drops every waiting request and banked answer; the prompt queue and
// running portal threads are left as they are.
void set_pick_scripted(bool scripted) {
    std::deque<PendingPick> dropped;
    {
        Queues& q = queues();
        std::lock_guard lock(q.mutex);
        q.scripted = scripted;
        if (!scripted) {
            // Moving the requests into a local lets their destructors close channels and wake
            // loops after the queue mutex is released; clear() then leaves the moved-from deque
            // empty.
            dropped = std::move(q.scripted_waiting);
            q.scripted_waiting.clear();
            q.scripted_ready.clear();
        }
    }
    // Dropped outside the lock: their channels close without an answer.
}

bool pick_scripted() {
    Queues& q = queues();
    std::lock_guard lock(q.mutex);
    return q.scripted;
}

// An answer with no waiting request is banked for the next scripted send; otherwise the oldest
// waiting request gets it, outside the queue lock.
void answer_scripted_pick(PickAnswer answer) {
    std::optional<PendingPick> target;
    {
        Queues& q = queues();
        std::lock_guard lock(q.mutex);
        if (q.scripted_waiting.empty()) {
            q.scripted_ready.push_back(std::move(answer));
            return;
        }
        target.emplace(std::move(q.scripted_waiting.front()));
        q.scripted_waiting.pop_front();
    }
    target->answer(std::move(answer));
}

}  // namespace vorn::ui
