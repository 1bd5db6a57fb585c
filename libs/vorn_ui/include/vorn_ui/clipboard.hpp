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
};

class MemoryClipboard final : public Clipboard {
public:
    std::string text() const override { return text_; }
    void set_text(std::string_view text) override { text_ = text; }

private:
    std::string text_;
};

}  // namespace vorn::ui
