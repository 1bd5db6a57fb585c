#pragma once
// Clipboard: the window's system clipboard, or an in-process one when headless.
#include <string>
#include <string_view>

namespace vorn::ui {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() const = 0;
    virtual void set_text(std::string_view text) = 0;
    // The primary selection: what is selected now, pasted by a middle click.
    virtual std::string primary_text() const { return {}; }
    virtual void set_primary_text(std::string_view /*text*/) {}
};

class MemoryClipboard final : public Clipboard {
public:
    std::string text() const override { return text_; }
    void set_text(std::string_view text) override { text_ = text; }
    std::string primary_text() const override { return primary_; }
    void set_primary_text(std::string_view text) override { primary_ = text; }

private:
    std::string text_;
    std::string primary_;
};

}  // namespace vorn::ui
