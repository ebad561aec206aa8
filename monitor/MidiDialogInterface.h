// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window needs of the MIDI input selection dialog. The dialog itself lives with
// the application shell, which hands it to the main window after both exist.

#include <QString>

class IMidiDialog {
public:
    virtual ~IMidiDialog() = default;
    virtual void SelectInput1ByName(const QString &name) = 0;
    virtual void SelectInput2ByName(const QString &name) = 0;
    // Shows the dialog modally; true when it closed with OK.
    virtual bool Execute() = 0;
    virtual QString ChosenInput1() const = 0;
    virtual QString ChosenInput2() const = 0;
};
