// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window's export dialog: which rows (those the filter shows, or the selected ones),
// the format, with what each keeps, and the file; and the export run with a progress dialog.

#include "HistoryExport.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class THistoryExportDialog : public QDialog {
public:
    THistoryExportDialog(std::uint64_t shown, std::uint64_t selected, const QString &path,
                         QWidget *parent = nullptr);

    bool SelectedOnly() const;
    THistoryExportFormat Format() const;
    QString Path() const;
    // Before the dialog shows again for another name: the file's name is selected, without its
    // folder and suffix, ready to be typed over.
    void SelectFileName();

    // The file dialog of "Browse...", replaceable by tests ("" is cancel).
    std::function<QString(const QString &current)> AskFileName;

    QRadioButton *RadioShown = nullptr;
    QRadioButton *RadioSelected = nullptr;
    QComboBox *ComboFormat = nullptr;
    QLabel *LabelKeeps = nullptr;
    QLineEdit *EditFile = nullptr;
    QPushButton *ButtonBrowse = nullptr;
    QPushButton *ButtonOk = nullptr;

private:
    void FormatChanged();
    void Browse();
};

// Writes the export on a thread of its own while a progress dialog over parent (shown after half a
// second) can cancel it: the rows written, none when cancelled. Throws an input/output error when
// the file cannot be written.
std::optional<std::uint64_t> RunExportShowingProgress(const THistoryExport &job, QWidget *parent);
