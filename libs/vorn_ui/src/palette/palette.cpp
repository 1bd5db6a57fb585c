/*
 * A modal command palette that finds things to run and walks the chosen verb through to execution.
 * `Impl` holds all state: `refresh` fills `items` from a page of search-catalog results followed
 * by workspace resource verbs, and `stage` records whether the user is searching, browsing one
 * resource's verbs, typing a parameter, confirming, or waiting on a tracked operation. Enter or a
 * click goes `activate_selected` → `resolve` → `advance` → `run`, and `advance` stops at each
 * stage that still needs input. A tracked operation keeps the palette in Running until `poll`,
 * called through `step`, sees it cancelled, completed or failed; `finish` then returns to the
 * search. `draw` re-lays out the panel every frame, and `handle_event` treats the palette as modal
 * while it is open.
 */
#include "vorn_ui/palette.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vorn_actions/search_catalog.hpp"
#include "vorn_actions/search_text.hpp"
#include "vorn_ui/scene.hpp"
#include "vorn_ui/text.hpp"
#include "vorn_ui/text_input.hpp"
#include "vorn_ui/theme.hpp"
#include "vorn_ui/workspace_hooks.hpp"

namespace vorn::ui {

using vorn::actions::ActionArgs;
using vorn::actions::ActionSpec;
using vorn::actions::ExecutionMode;
using vorn::actions::Resource;

namespace {

// Only the first page (offset 0) of catalog results is ever requested, so at most this many
// catalog entries come before the workspace verbs.
constexpr std::size_t kPageSize = 50;
// Rows visible at once; also the jump size for PageUp/PageDown and the width of the scroll window
// kept around `selected` in `draw`.
constexpr std::size_t kVisibleRows = 8;
// Height of the text-field row at the top of the panel; row hit-testing in `handle_inner` starts 4
// below it.
constexpr double kFieldH = 46;
// Height of one result row; `apply_layout` sizes the panel and `handle_inner` maps click positions
// to rows with this value, so both must agree with `draw`.
constexpr double kRowH = 42;

// Merges several lambdas into one visitor so `std::visit` can pick a handler per alternative of
// the result variants.
template <class... Ts>
struct Overload : Ts... {
    using Ts::operator()...;
};

}  // namespace

// Example: command+K and command+shift+P open the palette, while command+alt+K, command+shift+K
// and plain K do not; both letter cases are accepted for each key.
bool opens_palette(const KeyPress& kp, const Modifiers& m) {
    if (!m.command() || m.alt) return false;
    if (!m.shift && (kp.key.is("k") || kp.key.is("K"))) return true;
    return m.shift && (kp.key.is("P") || kp.key.is("p"));
}

// All palette state sits behind the pimpl; the public methods only forward to it or read it.
struct CommandPalette::Impl {
    // One result row; `resolve` uses `resource` and `verb` directly when both are set and
    // otherwise looks `address` up in the catalog.
    struct Item {
        std::string title;
        std::string subtitle;
        // From the catalog: resolved on use, so a stale entry fails clearly.
        std::optional<vorn::actions::ActionAddress> address;
        // From the workspace: the resource and the verb itself.
        std::optional<Resource> resource;
        std::optional<ActionSpec> verb;
    };

    // Not owned; while null, `refresh` leaves the list empty and `run` refuses every verb.
    WorkspaceHooks* hooks = nullptr;
    // Fallback for document actions when the hooks return no answer for them.
    Dispatch dispatch;
    bool open = false;
    // Selects which keys apply in `handle_inner` and what `draw` shows.
    Stage stage = Stage::Search;
    TextInput field{"palette.query"};
    std::string query;
    std::vector<Item> items;
    // Index into `items`; it may equal `items.size()` when the list is empty, which
    // `activate_selected` and the Tab handler both check for.
    std::size_t selected = 0;
    // First visible row; `draw` moves it so that `selected` stays inside the window of
    // `kVisibleRows` rows.
    std::size_t scroll = 0;
    std::string message;
    bool error = false;
    // The rectangle from the last `apply_layout`, reused by `draw` and `handle_event` to lay out
    // again.
    Rect window;
    Rect panel;

    // The verb being asked about (parameter, confirmation) or run.
    std::optional<Resource> target;
    std::optional<ActionSpec> verb;
    std::optional<std::string> param_text;
    // Set by the Enter in Confirm or by `invoke`; `advance` asks for confirmation only while this
    // is false.
    bool confirmed = false;
    // Captured whenever the palette leaves Search, so Escape or a finished verb brings the same
    // search back.
    std::string saved_query;  // the search to return to

    // A tracked operation.
    std::uint64_t next_invocation = 1;
    // Id of the running tracked operation; `run` refuses a second tracked verb while this is set.
    std::optional<std::uint64_t> tracking;
    // Passed to the next poll once and then cleared, so the hooks see each cancel request a single
    // time.
    bool cancel_requested = false;
    // Remembers that Escape already asked for a cancel, so a second Escape abandons the operation
    // instead of asking again.
    bool cancel_sent = false;
    // When false, `run` hides the palette while the operation continues in the background.
    bool show_progress = true;
    TimePoint started{};
    // `run` has no clock, so it raises this flag and the next `draw` stamps `started` with the
    // frame time.
    bool need_restart_clock = false;

    void set_message(std::string text, bool is_error) {
        message = std::move(text);
        error = is_error;
    }

    // Catalog results come first, then every workspace verb whose label and resource title
    // together contain each query token; the selection and scroll go back to the top.
    void refresh() {
        items.clear();
        selected = 0;
        scroll = 0;
        if (!hooks) return;
        if (auto catalog = hooks->search_providers()) {
            const auto page = catalog->query_page(query, 0, kPageSize);
            for (const auto& r : page.results) items.push_back({r.title, r.subtitle, r.address, std::nullopt, std::nullopt});
        }
        // The query and each haystack go through the same normalization, so the token test
        // compares like with like.
        const std::string q = vorn::actions::normalize_search_text(query);
        for (const auto& res : hooks->workspace_resources()) {
            for (const auto& v : res.verbs) {
                const std::string hay = vorn::actions::normalize_search_text(v.label + " " + res.title);
                // Every word of the query somewhere in the label or title.
                bool all = true;
                for (const auto& w : vorn::actions::index_tokens(q)) all = all && hay.find(w) != std::string::npos;
                if (all) items.push_back({v.label, res.title, std::nullopt, res, v});
            }
        }
    }

    // Lists every verb of one resource, unfiltered, and clears the field so that typing filters
    // the list by label. An unavailable verb shows its reason, which takes priority over the
    // destructive note.
    void list_verbs(const Resource& res) {
        saved_query = query;
        stage = Stage::Verbs;
        items.clear();
        for (const auto& v : res.verbs) {
            std::string sub = v.destructive ? "Asks before it runs" : "";
            if (v.unavailable) sub = v.unavailable->message;
            items.push_back({v.label, sub, std::nullopt, res, v});
        }
        selected = 0;
        scroll = 0;
        field.set_text({});
        field.set_placeholder("Filter verbs");
    }

    // A catalog entry is resolved only now, so an entry whose target has gone away reports the
    // catalog's own error text rather than running something stale.
    std::expected<std::pair<Resource, ActionSpec>, std::string> resolve(const Item& item) const {
        if (item.resource && item.verb) return std::pair{*item.resource, *item.verb};
        if (!item.address || !hooks) return std::unexpected("this entry has nothing to invoke");
        auto catalog = hooks->search_providers();
        if (!catalog) return std::unexpected("the search catalog is gone");
        auto r = catalog->resolve(*item.address);
        if (!r) return std::unexpected(r.error().text);
        return std::pair{r->resource, r->verb};
    }

    // Same lookup as `resolve` but returns only the resource and turns every failure into nullopt;
    // the Tab handler uses it to list verbs.
    std::optional<Resource> resource_of(const Item& item) const {
        if (item.resource) return item.resource;
        if (!item.address || !hooks) return std::nullopt;
        auto catalog = hooks->search_providers();
        if (!catalog) return std::nullopt;
        auto r = catalog->resolve(*item.address);
        if (!r) return std::nullopt;
        return r->resource;
    }

    // Drops all verb progress and restores `saved_query`, then runs the search again so the
    // results reflect the current workspace; `message` is left as it is.
    void back_to_search() {
        stage = Stage::Search;
        target.reset();
        verb.reset();
        param_text.reset();
        confirmed = false;
        field.set_placeholder("Search");
        field.set_text(saved_query);
        query = saved_query;
        refresh();
    }

    // Runs the verb once its text and confirmation are settled.
    std::expected<void, std::string> run(const Resource& res, const ActionSpec& v) {
        if (v.unavailable) return std::unexpected(v.unavailable->message);
        ActionArgs args;
        // The text argument is added only when `param_text` is set; an empty string still counts
        // as set and is sent.
        if (param_text) args.values[std::string(vorn::actions::TextParameter::name)] = *param_text;
        auto encoded = v.encode(args);
        if (!encoded) return std::unexpected(encoded.error());
        if (!hooks) return std::unexpected("nothing can run this verb here");
        const std::string done = "Done: " + v.label;
        switch (v.mode) {
            case ExecutionMode::DocumentAction: {
                // Nullopt here means the hooks did not take the action, which is different from a
                // failure they report.
                std::optional<std::expected<void, std::string>> r = hooks->dispatch_document_action(*encoded);
                if (!r) {
                    if (!dispatch) return std::unexpected("no action host dispatches document actions here");
                    r = dispatch(*encoded);
                }
                if (!*r) return std::unexpected(r->error());
                set_message(done, false);
                return {};
            }
            case ExecutionMode::Immediate: {
                const PerformResult r = hooks->perform_typed_operation(v.mode, encoded->type, encoded->payload);
                return std::visit(Overload{
                                      [&](const OperationNotHandled&) -> std::expected<void, std::string> {
                                          return std::unexpected("no part of the workspace handles " + encoded->type);
                                      },
                                      [&](const OperationHandled&) -> std::expected<void, std::string> {
                                          set_message(done, false);
                                          return {};
                                      },
                                      [&](const OperationError& e) -> std::expected<void, std::string> {
                                          return std::unexpected(e.text);
                                      },
                                  },
                                  r);
            }
            case ExecutionMode::Tracked: {
                if (tracking) return std::unexpected("another operation is still running");
                // The id is taken before the call, so a rejected begin still uses up a number.
                const std::uint64_t id = next_invocation++;
                const BeginResult r = hooks->begin_typed_operation(id, v.mode, encoded->type, encoded->payload);
                return std::visit(Overload{
                                      [&](const OperationNotHandled&) -> std::expected<void, std::string> {
                                          return std::unexpected("no part of the workspace handles " + encoded->type);
                                      },
                                      [&](const OperationCompleted&) -> std::expected<void, std::string> {
                                          set_message(done, false);
                                          return {};
                                      },
                                      [&](const OperationStarted&) -> std::expected<void, std::string> {
                                          tracking = id;
                                          cancel_requested = false;
                                          cancel_sent = false;
                                          // A verb with no execution setting gets the default
                                          // `ExecutionSetting`, and its `shows_progress` decides
                                          // whether the palette stays visible.
                                          const auto setting = v.execution.value_or(vorn::actions::ExecutionSetting{});
                                          show_progress = setting.shows_progress;
                                          stage = Stage::Running;
                                          target = res;
                                          verb = v;
                                          need_restart_clock = true;
                                          set_message("Running " + v.label + "…", false);
                                          // The operation stays tracked while hidden; `step` keeps
                                          // polling it, and `open` brings the Running view back.
                                          if (!show_progress) open = false;
                                          return {};
                                      },
                                      [&](const OperationError& e) -> std::expected<void, std::string> {
                                          return std::unexpected(e.text);
                                      },
                                  },
                                  r);
            }
        }
        // Reached only if `mode` holds a value outside the three handled enumerators.
        return std::unexpected("unknown execution mode");
    }

    // Enter on a verb: ask what is missing, then run it.
    std::expected<void, std::string> advance(const Resource& res, const ActionSpec& v) {
        if (v.unavailable) return std::unexpected(v.unavailable->message);
        // Only a call from Search captures the query; later calls from Parameter or Confirm would
        // otherwise save the cleared field text.
        if (stage == Stage::Search) saved_query = query;
        target = res;
        verb = v;
        if (v.text_parameter && !param_text) {
            stage = Stage::Parameter;
            field.set_text({});
            field.set_placeholder(v.text_parameter->placeholder);
            field.set_label(v.text_parameter->label);
            items.clear();
            return {};
        }
        if (v.destructive && !confirmed) {
            stage = Stage::Confirm;
            items.clear();
            return {};
        }
        // Local copies, because `run` reassigns `target` and `verb` and `back_to_search` resets
        // them while the arguments may still be needed.
        const Resource r = res;
        const ActionSpec chosen = v;
        auto outcome = run(r, chosen);
        // The stage is Running only after a tracked operation has started; every other outcome,
        // success or failure, returns to the search.
        if (stage != Stage::Running) {
            // Back to the search, the outcome shown under it.
            const std::string msg = message;
            const bool was_error = error;
            back_to_search();
            if (outcome) set_message(msg, was_error);
        }
        // A failure shows under the search, and also under a Running view left over from an
        // earlier operation.
        if (!outcome) set_message(outcome.error(), true);
        return outcome;
    }

    // Sends any pending cancel request along with this poll, then handles the result: cancelled
    // and completed operations finish, and a failure finishes only if no cancel was sent in this
    // poll.
    void poll() {
        if (!tracking || !hooks) return;
        const bool cancel = cancel_requested;
        cancel_requested = false;
        const PollResult r = hooks->poll_typed_operation(*tracking, cancel);
        std::visit(Overload{
                       [&](const NothingToReport&) {},
                       [&](const OperationCancelled& c) {
                           finish();
                           set_message(c.message.empty() ? "Cancelled" : c.message, false);
                       },
                       [&](const OperationCompleted&) {
                           // The label is read before `finish`, because `back_to_search` resets
                           // `verb`.
                           const std::string label = verb ? verb->label : std::string("operation");
                           finish();
                           set_message("Done: " + label, false);
                       },
                       [&](const OperationFailed& f) {
                           // Example: message "write failed" with code "E5" gives "write failed
                           // (E5)"; an empty code adds nothing.
                           const std::string text = f.message + (f.code.empty() ? "" : " (" + f.code + ")");
                           // A refused cancel leaves the operation running: keep following it.
                           if (cancel) {
                               set_message(text, true);
                               return;
                           }
                           finish();
                           set_message(text, true);
                       },
                   },
                   r);
    }

    // Clears tracking in every case, but returns to the search only if the palette is still
    // showing the Running view.
    void finish() {
        tracking.reset();
        if (stage == Stage::Running) back_to_search();
    }

    // Copies the item because `advance` clears `items`; parameter text and confirmation are reset
    // so each new verb starts from scratch.
    void activate_selected() {
        if (selected >= items.size()) return;
        const Item item = items[selected];
        auto rv = resolve(item);
        if (!rv) {
            set_message(rv.error(), true);
            return;
        }
        param_text.reset();
        confirmed = false;
        (void)advance(rv->first, rv->second);
    }
};

CommandPalette::CommandPalette() : impl_(std::make_unique<Impl>()) {
    impl_->field.set_placeholder("Search");
    impl_->field.set_font(Font{15.0});
}
CommandPalette::~CommandPalette() = default;

void CommandPalette::set_hooks(WorkspaceHooks* hooks) { impl_->hooks = hooks; }
void CommandPalette::set_dispatch(Dispatch dispatch) { impl_->dispatch = std::move(dispatch); }

// While a tracked operation runs, opening only shows it again and leaves the stage and message
// alone; otherwise it starts a fresh search with `query` and clears the old message.
void CommandPalette::open(std::string_view query) {
    Impl& m = *impl_;
    if (m.stage == Stage::Running && m.tracking) {
        m.open = true;  // back to the running operation
        return;
    }
    m.open = true;
    m.stage = Stage::Search;
    m.message.clear();
    m.error = false;
    m.query = std::string(query);
    m.field.set_placeholder("Search");
    m.field.set_label("Search");
    m.field.set_text(m.query);
    m.field.set_focused(true);
    m.refresh();
}

// Closing keeps Running state so that the operation goes on and reopening returns to it; any other
// stage drops its verb progress, though `query` and `items` are kept.
void CommandPalette::close() {
    Impl& m = *impl_;
    m.open = false;
    m.field.set_focused(false);
    if (m.stage != Stage::Running) {
        m.stage = Stage::Search;
        m.target.reset();
        m.verb.reset();
        m.param_text.reset();
    }
}

bool CommandPalette::is_open() const { return impl_->open; }
CommandPalette::Stage CommandPalette::stage() const { return impl_->stage; }
// A snapshot of titles and subtitles; later edits to `items` do not show in it.
std::vector<CommandPalette::Row> CommandPalette::rows() const {
    std::vector<Row> out;
    for (const auto& i : impl_->items) out.push_back({i.title, i.subtitle});
    return out;
}
std::size_t CommandPalette::selected() const { return impl_->selected; }
const std::string& CommandPalette::message() const { return impl_->message; }
bool CommandPalette::message_is_error() const { return impl_->error; }
// True for as long as an operation is tracked, even while the palette is hidden.
bool CommandPalette::running() const { return impl_->tracking.has_value(); }

// Programmatic path into the same flow as Enter. With `text` given, and `confirmed` true,
// `advance` skips both questions and runs the verb right away; otherwise the palette stops at the
// first stage that needs input and returns success.
std::expected<void, std::string> CommandPalette::invoke(const Resource& resource, const ActionSpec& verb,
                                                        std::optional<std::string> text, bool confirmed) {
    Impl& m = *impl_;
    if (!m.open) open();
    m.param_text = std::move(text);
    m.confirmed = confirmed;
    return m.advance(resource, verb);
}

// Polls the tracked operation, if any; it does nothing when nothing is tracked.
void CommandPalette::step() { impl_->poll(); }

// Width is the window width minus 40, clamped to 200..640 and centred; the top sits at 12% of the
// height but no lower than 96. Example: a 1000×800 window with 3 results in Search and no message
// gives w = 640, x0 offset 180, y0 offset 96, h = 46 + 8 + 3·42 = 180.
void CommandPalette::apply_layout(const Rect& window) {
    Impl& m = *impl_;
    bounds_ = window;
    m.window = window;
    const double w = std::min(640.0, std::max(200.0, window.width() - 40));
    const double x0 = window.x0 + (window.width() - w) / 2;
    const double y0 = window.y0 + std::min(96.0, window.height() * 0.12);
    // At least one row is reserved, so the "No results" line fits when the list is empty.
    const std::size_t shown = std::min(kVisibleRows, std::max<std::size_t>(m.items.size(), 1));
    double h = kFieldH + 8;
    if (m.stage == Stage::Search || m.stage == Stage::Verbs) h += static_cast<double>(shown) * kRowH;
    else h += 64;
    if (!m.message.empty()) h += 30;
    // The bottom edge is clamped to 10 above the window's bottom, so long lists are cut off by the
    // clip in `draw`.
    m.panel = {x0, y0, x0 + w, std::min(window.y1 - 10, y0 + h)};
    m.field.apply_layout_external({x0 + 16, y0 + 8, x0 + w - 16, y0 + kFieldH - 6});
}

// Runs layout again on every draw because the item count, stage and message change the panel
// height.
void CommandPalette::draw(PaintContext& cx) {
    Impl& m = *impl_;
    if (!m.open) return;
    apply_layout(m.window);
    const Theme& th = cx.theme;
    Scene& sc = cx.scene;
    if (m.need_restart_clock) {
        m.started = cx.now;
        m.need_restart_clock = false;
    }
    sc.fill_rect(m.window, th.scrim);
    const Rect p = m.panel;
    sc.fill_rounded_rect(p.translated(0, 3), 10, kBlack.with_alpha(60));
    sc.fill_rounded_rect(p, 10, th.raised_surface);
    sc.stroke_rounded_rect(p, 10, th.border, Stroke{1.0});
    // Everything drawn after this point is clipped to the panel.
    auto clip = ScopedLayer::clip(sc, p);
    // The field row, with what it asks for on the right.
    std::string hint;
    switch (m.stage) {
        case Stage::Search: hint = "Enter runs · Tab lists verbs"; break;
        case Stage::Verbs: hint = m.target ? m.target->title : ""; break;
        case Stage::Parameter: hint = m.verb && m.verb->text_parameter ? m.verb->text_parameter->label : ""; break;
        case Stage::Confirm: hint = ""; break;
        case Stage::Running: hint = ""; break;
    }
    if (m.stage == Stage::Search || m.stage == Stage::Verbs || m.stage == Stage::Parameter) {
        const TextSize hs = cx.text.measure(hint, 12);
        // The field is narrowed by the measured hint width so the hint fits at the right edge of
        // the field row.
        m.field.apply_layout_external({p.x0 + 16, p.y0 + 8, p.x1 - 24 - hs.width, p.y0 + kFieldH - 6});
        m.field.draw(cx);
        cx.text.draw_text(sc, hint, p.x1 - 16 - hs.width, p.y0 + (kFieldH - hs.height) / 2, 12, th.muted_text);
        sc.fill_rect({p.x0, p.y0 + kFieldH, p.x1, p.y0 + kFieldH + 1}, th.border);
    }
    double y = p.y0 + kFieldH + 4;
    if (m.stage == Stage::Search || m.stage == Stage::Verbs) {
        if (m.items.empty()) {
            cx.text.draw_text(sc, m.stage == Stage::Verbs ? "This resource has no verbs" : "No results", p.x0 + 18, y + 12, 13,
                              th.muted_text);
            y += kRowH;
        }
        // Example: `selected` 10 with `scroll` 0 moves `scroll` to 10 + 1 − 8 = 3, making rows
        // 3..10 visible.
        if (m.selected < m.scroll) m.scroll = m.selected;
        if (m.selected >= m.scroll + kVisibleRows) m.scroll = m.selected + 1 - kVisibleRows;
        for (std::size_t k = m.scroll; k < m.items.size() && k < m.scroll + kVisibleRows; ++k) {
            const Rect row{p.x0 + 6, y, p.x1 - 6, y + kRowH - 2};
            if (k == m.selected) sc.fill_rounded_rect(row, 6, th.primary.with_alpha(th.dark ? 70 : 40));
            // A verb has no subtitle: its one line sits in the middle of the row.
            const bool one_line = m.items[k].subtitle.empty();
            const double title_y = one_line ? row.y0 + (row.height() - 18) / 2 : row.y0 + 4;
            cx.text.draw_text(sc, m.items[k].title, row.x0 + 12, title_y, 14, th.text, row.width() - 24);
            if (!one_line) {
                cx.text.draw_text(sc, m.items[k].subtitle, row.x0 + 12, row.y0 + 22, 12, th.muted_text, row.width() - 24);
            }
            y += kRowH;
        }
    } else if (m.stage == Stage::Confirm && m.verb && m.target) {
        cx.text.draw_text(sc, m.verb->label + " — " + m.target->title, p.x0 + 18, p.y0 + 14, 15, th.text, p.width() - 36);
        sc.fill_rect({p.x0, p.y0 + kFieldH, p.x1, p.y0 + kFieldH + 1}, th.border);
        cx.text.draw_text(sc, "This cannot be undone. Enter confirms, Esc goes back.", p.x0 + 18, y + 14, 13, th.warning,
                          p.width() - 36);
    } else if (m.stage == Stage::Parameter) {
        cx.text.draw_text(sc, "Enter runs " + (m.verb ? m.verb->label : std::string()) + " · Esc goes back", p.x0 + 18,
                          y + 14, 13, th.muted_text, p.width() - 36);
    } else if (m.stage == Stage::Running) {
        cx.text.draw_text(sc, m.verb ? m.verb->label : std::string("Running"), p.x0 + 18, p.y0 + 14, 15, th.text,
                          p.width() - 36);
        sc.fill_rect({p.x0, p.y0 + kFieldH, p.x1, p.y0 + kFieldH + 1}, th.border);
        // An indeterminate bar: the operation says when it is done, not how far it is.
        const Rect track{p.x0 + 18, y + 10, p.x1 - 18, y + 14};
        sc.fill_rounded_rect(track, 2, th.border);
        // Elapsed seconds since the operation started, taken from the frame clock.
        const double t = std::chrono::duration<double>(cx.now - m.started).count();
        const double span = track.width() * 0.3;
        // `pos` sweeps from −0.3 to 1.0 every 1.625 s. The segment is clamped to the track: at
        // −0.3 and at 1.0 it is empty, and at 0.5 it covers 50%..80% of the width, so it slides in
        // from the left and out at the right.
        const double pos = std::fmod(t * 0.8, 1.3) - 0.3;
        const double a = track.x0 + std::clamp(pos, 0.0, 1.0) * track.width();
        const double b = track.x0 + std::clamp(pos * track.width() + span, 0.0, track.width());
        if (b > a) sc.fill_rounded_rect({a, track.y0, b, track.y1}, 2, th.primary);
        cx.text.draw_text(sc, "Esc to cancel", p.x0 + 18, y + 24, 12, th.muted_text);
    }
    if (!m.message.empty()) {
        const double my = p.y1 - 28;
        // Errors use the error colour, progress text while Running is muted, and anything else
        // counts as success.
        const Color tone = m.error ? th.error : m.stage == Stage::Running ? th.muted_text : th.success;
        cx.text.draw_text(sc, m.message, p.x0 + 18, my + 6, 12.5, tone, p.width() - 36);
    }
}

// Consumes every event while open. A close asks for a full frame, because the scrim covered the
// whole window; otherwise only the union of the old and new panel, inflated for the shadow, is
// marked damaged.
void CommandPalette::handle_event(EventContext& cx, const Event& event) {
    Impl& m = *impl_;
    if (!m.open) return;
    cx.consume();  // modal: nothing reaches the window beneath
    const Rect before = m.panel;
    handle_inner(cx, event);
    if (!m.open) {
        cx.request_frame();
        return;
    }
    // Only the panel changes while it stays open (its shadow included).
    apply_layout(m.window);
    const Rect after = m.panel;
    cx.damage(Rect{std::min(before.x0, after.x0), std::min(before.y0, after.y0), std::max(before.x1, after.x1),
                   std::max(before.y1, after.y1)}
                  .inflate(4, 6));
}

// Escape always acts according to the stage; in Running every other key is ignored. Arrow keys
// wrap, Tab in Search lists verbs, Enter activates or answers, a click outside closes, the wheel
// moves the selection, and any remaining events go to the text field.
void CommandPalette::handle_inner(EventContext& cx, const Event& event) {
    Impl& m = *impl_;
    if (auto* kp = std::get_if<KeyPress>(&event)) {
        const Modifiers& mods = cx.modifiers();
        const Key& key = kp->key;
        if (key.is(NamedKey::Escape)) {
            switch (m.stage) {
                case Stage::Running:
                    // Cancel first; a second Escape stops waiting for an operation that never ends.
                    if (!m.cancel_sent) {
                        m.cancel_sent = true;
                        m.cancel_requested = true;
                        m.set_message("Cancelling…", false);
                        // Polls at once so the cancel reaches the hooks now rather than at the
                        // next `step`.
                        m.poll();
                    } else {
                        // Abandons tracking on this side without a further call to the hooks.
                        m.tracking.reset();
                        m.back_to_search();
                        m.set_message("Stopped waiting for the operation", true);
                    }
                    break;
                case Stage::Verbs:
                case Stage::Parameter:
                case Stage::Confirm: m.back_to_search(); break;
                case Stage::Search: close(); break;
            }
            return;
        }
        if (m.stage == Stage::Running) return;
        // In Verbs, Tab (without shift) moves down like ArrowDown; in Search, Tab is taken by the
        // branch below instead.
        if (key.is(NamedKey::ArrowDown) || (key.is(NamedKey::Tab) && m.stage == Stage::Verbs && !mods.shift)) {
            // Wraps around: with 5 items, `selected` 4 goes to 0.
            if (!m.items.empty()) m.selected = (m.selected + 1) % m.items.size();
            return;
        }
        if (key.is(NamedKey::ArrowUp)) {
            // Adding the size before subtracting avoids unsigned underflow: `selected` 0 with 5
            // items gives (0 + 4) % 5 = 4.
            if (!m.items.empty()) m.selected = (m.selected + m.items.size() - 1) % m.items.size();
            return;
        }
        if (key.is(NamedKey::Tab) && m.stage == Stage::Search) {
            // An empty list leaves `selected` at or past the end, so nothing happens.
            if (m.selected < m.items.size()) {
                if (auto res = m.resource_of(m.items[m.selected])) m.list_verbs(*res);
                else m.set_message("this entry has no resource", true);
            }
            return;
        }
        if (key.is(NamedKey::Enter)) {
            switch (m.stage) {
                case Stage::Search:
                case Stage::Verbs: m.activate_selected(); break;
                case Stage::Parameter:
                    if (m.target && m.verb) {
                        // The field text becomes the parameter even when empty; `advance` then
                        // asks for confirmation or runs the verb.
                        m.param_text = m.field.text();
                        const Resource r = *m.target;
                        const ActionSpec v = *m.verb;
                        (void)m.advance(r, v);
                    }
                    break;
                case Stage::Confirm:
                    if (m.target && m.verb) {
                        m.confirmed = true;
                        const Resource r = *m.target;
                        const ActionSpec v = *m.verb;
                        (void)m.advance(r, v);
                    }
                    break;
                case Stage::Running: break;
            }
            return;
        }
        if (key.is(NamedKey::PageDown) && !m.items.empty()) {
            // Clamped to the last item with no wrap; the emptiness check keeps `size() - 1` from
            // underflowing.
            m.selected = std::min(m.items.size() - 1, m.selected + kVisibleRows);
            return;
        }
        if (key.is(NamedKey::PageUp)) {
            // Example: `selected` 5 goes to 0, and `selected` 20 goes to 12.
            m.selected = m.selected > kVisibleRows ? m.selected - kVisibleRows : 0;
            return;
        }
    }
    if (auto* p = std::get_if<PointerPress>(&event)) {
        if (!m.panel.contains(p->position)) {
            // A click outside closes the palette, but a running operation is only hidden so that
            // it stays tracked.
            if (m.stage != Stage::Running) close();
            else m.open = false;
            return;
        }
        if (m.stage == Stage::Search || m.stage == Stage::Verbs) {
            const double top = m.panel.y0 + kFieldH + 4;
            if (p->position.y >= top) {
                // Row index from the offset below the field. Example: 100 below `top` gives 100 /
                // 42 = 2, so row `scroll` + 2.
                const auto k = m.scroll + static_cast<std::size_t>((p->position.y - top) / kRowH);
                if (k < m.items.size()) {
                    m.selected = k;
                    m.activate_selected();
                    return;
                }
            }
        }
    }
    if (auto* w = std::get_if<Wheel>(&event)) {
        if (!m.items.empty()) {
            // Positive `dy` moves the selection one row toward the first item and negative `dy`
            // one row toward the last; it never wraps.
            const long step = w->dy > 0 ? -1 : w->dy < 0 ? 1 : 0;
            // Signed arithmetic, so stepping up from row 0 clamps to 0 instead of underflowing.
            const long s = std::clamp(static_cast<long>(m.selected) + step, 0L, static_cast<long>(m.items.size()) - 1);
            m.selected = static_cast<std::size_t>(s);
        }
        return;
    }
    // The field gets events only in stages that show it; Confirm and Running let them drop.
    if (m.stage == Stage::Search || m.stage == Stage::Verbs || m.stage == Stage::Parameter) {
        m.field.set_focused(true);
        m.field.handle_event(cx, event);
        if (m.field.take_changed()) {
            // In Search every edit re-runs the full search; in Verbs it filters only the chosen
            // resource's verbs.
            if (m.stage == Stage::Search) {
                m.query = m.field.text();
                m.refresh();
            } else if (m.stage == Stage::Verbs && m.target) {
                // Filter the verbs by their label.
                const std::string q = vorn::actions::normalize_search_text(m.field.text());
                m.items.clear();
                for (const auto& v : m.target->verbs) {
                    if (vorn::actions::normalize_search_text(v.label).find(q) != std::string::npos) {
                        m.items.push_back({v.label, "", std::nullopt, *m.target, v});
                    }
                }
                m.selected = 0;
                m.scroll = 0;
            }
        }
    }
}

// Exposes the dialog with the field, every result row and which row is selected, the message
// marked as error or ok, and a busy status while Running.
std::optional<AccessNode> CommandPalette::accessibility() const {
    const Impl& m = *impl_;
    if (!m.open) return std::nullopt;
    AccessNode dialog(Role::Dialog, "Search", "palette");
    dialog.rect = m.panel;
    std::vector<AccessNode> kids;
    if (auto f = m.field.accessibility()) {
        AccessNode field = *f;
        field.id = "palette.query";
        kids.push_back(std::move(field));
    }
    AccessNode list(Role::List, "Results", "palette.results");
    for (std::size_t k = 0; k < m.items.size(); ++k) {
        AccessNode row(Role::ListItem, m.items[k].title, "palette.result." + std::to_string(k));
        row.description = m.items[k].subtitle;
        row.states.selected = k == m.selected;
        list.children.push_back(std::move(row));
    }
    kids.push_back(std::move(list));
    if (!m.message.empty()) {
        AccessNode msg(Role::Label, m.message, "palette.message");
        msg.value = m.error ? "error" : "ok";
        kids.push_back(std::move(msg));
    }
    if (m.stage == Stage::Running) {
        AccessNode prog(Role::Status, "Esc to cancel", "palette.progress");
        prog.states.busy = true;
        kids.push_back(std::move(prog));
    }
    return std::move(dialog).with_children(std::move(kids));
}

std::optional<Rect> CommandPalette::ime_cursor_rect() const { return impl_->field.ime_cursor_rect(); }

// Keeps frames coming while an operation is tracked, even while the palette is hidden, so polling
// and the progress bar keep advancing.
bool CommandPalette::wants_frame() const { return impl_->tracking.has_value(); }

}  // namespace vorn::ui
