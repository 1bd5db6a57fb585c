// The editor, the palette and the file chooser in the real launcher: a window
// when a display is there (ctest runs this under xvfb-run), else headless,
// driven by an automation script that types, searches, invokes a tracked verb
// and answers its file chooser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gallery_root.hpp"
#include "vorn_ui/launch.hpp"

namespace vorn::ui {
namespace {

namespace fs = std::filesystem;

// With VORN_UI_SHOTS set, the screenshots and the tree are kept in that directory; otherwise a
// per-process temp directory is used and removed at the end.
TEST(EditorWindow, ScriptTypesSearchesAndExports) {
    const char* keep = std::getenv("VORN_UI_SHOTS");
    const fs::path dir = keep ? fs::path(keep) : fs::temp_directory_path() / ("editor-window-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "script.txt";
    {
        std::ofstream out(script);
        // The ctrl+End keystroke puts the caret at the end of the sample text, so the two typed
        // lines end up adjacent. "pick" answers the open save chooser with a path, or with
        // "cancel". The second export, started directly with "verb", is therefore expected to end
        // as Cancelled.
        out << "wait-idle 2\n"
               "key ctrl+End\n"
               "type select 42 -- typed\n"
               "key Enter\n"
               "type ('a''b')\n"
               "key ArrowLeft\n"
               "screenshot " << (dir / "editor.png").string() << "\n"
               "expect-a11y sql-editor role=text-editor\n"
               "key ctrl+f\n"
               "type o.\n"
               "screenshot " << (dir / "find.png").string() << "\n"
               "key Escape\n"
               "key ctrl+k\n"
               "type export\n"
               "screenshot " << (dir / "palette.png").string() << "\n"
               "key Enter\n"
               "frames 3\n"
               "screenshot " << (dir / "running.png").string() << "\n"
               "expect-a11y palette.progress label=Esc to cancel\n"
               "pick /tmp/exports/chosen.csv\n"
               "frames 3\n"
               "expect-a11y palette.message label=Done: Export CSV\n"
               "expect-status Chose /tmp/exports/chosen.csv\n"
               "key Escape\n"
               "verb gallery.result export\n"
               "pick cancel\n"
               "frames 3\n"
               "expect-a11y palette.message label=Cancelled\n"
               "a11y " << (dir / "tree.json").string() << "\n";
    }
    setenv("VORN_UI_SCRIPT", script.c_str(), 1);
    // Without an X display the launcher runs headless at 1280×800.
    if (!std::getenv("DISPLAY")) setenv("VORN_UI_HEADLESS", "1280x800", 1);
    AppDescription d;
    d.id = "so.vorn.editor-gallery";
    d.root_factory = [] { return std::make_unique<testing::GalleryRoot>(); };
    const int status = run(std::move(d), {});
    // The script variable is removed so that later launches in the same process do not replay it.
    unsetenv("VORN_UI_SCRIPT");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(dir / "palette.png"));
    std::ifstream tree(dir / "tree.json");
    const std::string json((std::istreambuf_iterator<char>(tree)), std::istreambuf_iterator<char>());
    // The accessibility JSON escapes the newline, so it appears as \n between the two typed lines.
    EXPECT_NE(json.find("select 42 -- typed\\n('a''b')"), std::string::npos);
    if (!keep) fs::remove_all(dir);
}

}  // namespace
}  // namespace vorn::ui
