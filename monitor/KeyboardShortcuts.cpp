// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardShortcuts.h"

// Holds the shortcut list as one table of groups and renders that table as HTML.
// KeyboardShortcutsHtml reads the groups through KeyboardShortcuts and writes them in table order,
// so an entry added, moved or reworded here changes the help text with no other edit. The list is
// text only: nothing here binds a key, so a changed binding needs its line changed by hand.
const std::vector<TShortcutGroup> &KeyboardShortcuts() {
    // Built on the first call and shared by later ones. Keys are not unique: "Ctrl+F" stands in
    // two groups and "Double-click" twice under "History window", so a lookup needs the group too.
    // It should also split Keys at ", " and compare whole parts, since a plain text search for
    // "Ctrl+S" also hits "Ctrl+Shift+S".
    static const std::vector<TShortcutGroup> groups = {
        {"Main window",
         {{"F12", "Start or stop the monitor (with no input chosen, the MIDI dialog opens first)"},
          {"F11", "Start or stop writing the log file (with none chosen, asks for one first)"},
          {"F9", "Next view: raw data, interpreted, magnifier"},
          {"F8", "Clear the grids, the loss counts and the sheets' edits (Edit \u2192 Clear)"},
          {"F5", "Maximize the window, or restore it"},
          {"Ctrl+H", "The History window (View \u2192 History)"},
          {"F1", "The manual (Help \u2192 Manual)"},
          {"Alt+X", "Exit"},
          {"Alt+F, Alt+E, Alt+V, Alt+O, Alt+H", "Open the File, Edit, View, Options or Help menu"},
          {"Up, Down, PgUp, PgDown", "In a grid: the previous or next row, shown in the magnifier"},
          {"Tab, Shift+Tab", "The next or previous control; Space presses a button or check box"},
          {"Double-click", "On a grid row: switch between the raw and the interpreted grid"}}},
        {"MIDI dialog and About box",
         {{"Enter", "MIDI dialog: OK; About box: close"},
          {"Esc", "Cancel the MIDI dialog, close the About box"}}},
        {"History window",
         {{"Ctrl+F", "Find: a text, filter terms or a time (12.5s, 1500ms, 1:02.5)"},
          {"F3, Shift+F3", "The next or previous match"},
          {"Enter", "In the Find line: the next match; in the Filter line: apply the filter now"},
          {"Esc", "In the Find bar: close it"},
          {"Alt+F", "To the Filter line"},
          {"Alt+M, Alt+S", "The Messages page or the Statistics page"},
          {"Alt+E, Alt+L", "Export..., Clear history"},
          {"Up, Down, PgUp, PgDown", "In the table: the previous or next row, or page of rows"},
          {"Home, End", "The first row, the last row (the table then follows new rows)"},
          {"Shift+Up, Shift+Down, Shift+PgUp, Shift+PgDown, Shift+Home, Shift+End", "Extend the selection"},
          {"Ctrl+A", "Select every row"},
          {"Ctrl+C", "Copy the selected rows; on the Statistics page the selected lines"},
          {"Shift+click, Ctrl+click", "Extend the selection, add or remove a row"},
          {"Double-click", "On a Statistics line: filter the rows of its source and kind"},
          {"Click", "On the traffic plot: the table goes to the rows at that time"},
          {"Wheel, drag", "On the traffic plot: zoom the time axis around the pointer, pan it"},
          {"Double-click", "On the traffic plot: the whole session again"}}},
        {"Export dialog", {{"Enter", "Export"}, {"Esc", "Cancel"}}},
        {"Help windows",
         {{"Ctrl+F", "To the Find line"},
          {"Enter, F3", "The next match"},
          {"Shift+Enter, Shift+F3", "The previous match"},
          {"Esc", "Close the window"}}},
        {"korvane-kit",
         {{"Ctrl+N", "New patch"},
          {"Ctrl+O", "Open a patch"},
          {"Ctrl+S", "Save the patch"},
          {"Ctrl+Shift+S", "Save the patch as another file"},
          {"Ctrl+Q", "Quit"},
          {"Ctrl+Z", "Undo"},
          {"Ctrl+Shift+Z, Ctrl+Y", "Redo"},
          {"Del", "Delete the selected modules, or the selected wire"},
          {"Ctrl+A", "Select every module"},
          {"Up, Down", "On a knob with the focus: one step up or down (so does the wheel)"},
          {"Enter, Esc", "In a title being renamed: keep the new name"},
          {"Double-click", "On a module's title: rename it"},
          {"Ctrl+drag", "A module: copy it"},
          {"Drag", "From a jack to another: a wire; a module by its face or title: move it"}}},
    };
    // The reference stays valid until the program's statics are destroyed, so callers may keep it
    // without copying.
    return groups;
}

// Returns a fragment without html or body tags. "Export dialog", for example, becomes a heading
// and a table of two rows, Enter/Export and Esc/Cancel.
QString KeyboardShortcutsHtml() {
    QString html;
    for (const TShortcutGroup &group : KeyboardShortcuts()) {
        // Titles are plain text, escaped here so that a "<" or "&" in one would show as itself
        // instead of being read as markup.
        html += QStringLiteral("<h3>%1</h3><table cellspacing=\"0\" cellpadding=\"3\">")
                    .arg(QString::fromUtf8(group.Title).toHtmlEscaped());
        // Each group is a table of its own, so the fixed width of the key cell is what lines the
        // columns up from group to group. Both texts go into one arg call: with two chained calls,
        // a "%2" inside Keys would be taken for the second placeholder.
        for (const TShortcut &s : group.Shortcuts)
            html += QStringLiteral("<tr><td width=\"190\"><b>%1</b></td><td>%2</td></tr>")
                        .arg(QString::fromUtf8(s.Keys).toHtmlEscaped(),
                             QString::fromUtf8(s.What).toHtmlEscaped());
        html += QStringLiteral("</table>");
    }
    return html;
}
