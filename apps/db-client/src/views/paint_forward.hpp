#pragma once
// The toolkit types every view paints with, declared only, so view headers stay light.
namespace vorn::ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace vorn::ui
