// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window's export dialog: which rows (those the filter shows, or the selected ones),
// the format, with what each keeps, and the file.

#include "HistoryExport.h"

#include <QDialog>

#include <cstdint>
#include <functional>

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
