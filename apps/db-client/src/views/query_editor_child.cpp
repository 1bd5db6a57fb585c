/*
 * Creates the SQL editor focused from the start, and lays it out as a leaf exactly as wide as
 * content_width.
 */
#include "views/query_editor_child.hpp"

namespace dbc {

QueryEditorChild::QueryEditorChild()
    : editor(SqlEditor::local().with_language(vorn::ui::EditorLanguage::Sql).with_id("sql-editor")) {
    editor.set_focused(true);
}

std::optional<vorn::ui::NodeId> QueryEditorChild::build_layout(vorn::ui::LayoutTree& tree) {
    vorn::ui::NodeStyle style;
    style.width = static_cast<double>(content_width);
    return tree.add_leaf(*this, style);
}

}  // namespace dbc
