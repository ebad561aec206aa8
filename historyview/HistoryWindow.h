// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History window: every message of the session (live, or an opened capture) in a table, with
// a display filter above it, Find (Ctrl+F, F3, Shift+F3), Ctrl+C, Export and its own Clear history.
// The session's wall-clock start and how many of its oldest messages the store's limit dropped
// show below the table. The window is layout and wiring; the store, the filter, the page model and
// the exports are parts of their own.

#include "HistoryExportRows.h" // THistoryExportFormat
#include "HistoryRow.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;
class THistoryFind;
class THistorySession;
class THistoryStatsPanel;
class THistoryShownRows;
class THistoryTable;

class THistoryWindow : public QWidget {
public:
    // A window of its own; parent only ties its life to the main window.
    THistoryWindow(THistorySession &session, QWidget *parent = nullptr);
    ~THistoryWindow() override;

    // The store began a new session (a capture opened, or Clear history).
    void SessionStarted();
    // Takes what the store holds now: new rows, dropped ones (the refresh timer does it while the
    // window is shown).
    void Refresh();

    // Asks a yes-or-no question (whether to drop the session's messages, to replace a file): true
    // for yes; Enter answers yesByDefault. AskQuestion replaces the message box when set.
    bool Ask(const QString &question, bool yesByDefault = true);
    std::function<bool(const QString &question)> AskQuestion;
    // The messages of the session that the main window's grids still show: Clear history asks
    // before it drops any others.
    std::function<std::uint64_t()> MessagesInGrids;
    // A row selected by the user: its source, size, interpreted cell and hex, for the magnifier.
    std::function<void(const QString &, const QString &, const QString &, const QString &)> ShowRow;
    // The capture being recorded now ("" when none): exports never replace it.
    std::function<QString()> RecordingFile;
    // Exports go into the folder of the last one ("" for none yet: Documents or home), in its
    // format; the main window keeps the folder in its settings.
    QString ExportFolder;
    THistoryExportFormat ExportFormat = THistoryExportFormat::Text;

    // Controls
    QLineEdit *EditFilter = nullptr;
    QLabel *LabelCount = nullptr; // "N of M"
    QLabel *LabelFilterError = nullptr;
    QWidget *FindBar = nullptr;
    QLineEdit *EditFind = nullptr;
    QToolButton *ButtonFindPrevious = nullptr;
    QToolButton *ButtonFindNext = nullptr;
    QToolButton *ButtonFindClose = nullptr;
    QLabel *LabelFind = nullptr;
    THistoryTable *Table = nullptr;
    // The traffic plot above the pages: the table of the rows ("Messages") and the Statistics view.
    // The plot keeps the height the user drags it to, and its rate scale, from one run to the next.
    QSplitter *SplitterPlot = nullptr;
    QTimer *const TimerSavePlot; // a drag of the splitter settles before it is written
    QTabWidget *Pages = nullptr;
    THistoryStatsPanel *StatsPanel = nullptr;
    QLabel *LabelSession = nullptr; // the wall-clock start
    QLabel *LabelDropped = nullptr; // how many of the oldest went
    QLabel *LabelNote = nullptr;    // what the last export did
    QPushButton *ButtonExport = nullptr;
    QPushButton *ButtonClear = nullptr;
    QTimer *const TimerRefresh;
    QTimer *const TimerApplyFilter; // typing pauses before the filter runs

    THistoryShownRows *Shown = nullptr;
    THistoryFind *Finder = nullptr;

    void ApplyFilter();
    void ShowFind();
    void FindNext(bool backwards);
    void CopySelection();
    void SetFindNote(const QString &text);
    void ClearHistoryClick();
    void ExportClick();
    // The plot's height in pixels.
    int PlotHeight() const;
    void SetPlotHeight(int height);
    // The settings file's keys of the plot.
    static constexpr const char *kPlotHeightKey = "HistoryPlotHeight";
    static constexpr const char *kPlotLogKey = "HistoryPlotLog";

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildFindBar();
    void UpdateLabels();
    void FilterEdited();
    void RowChosen(THistoryNumber n);
    void UpdateViewBand();
    void LoadPlotSettings();
    void SavePlotSettings();

    QString WhatClearingLoses(std::uint64_t held, std::uint64_t inGrids) const;

    THistorySession &Session_;
    int PlotHeight_ = 0; // as stored; 0: the plot's own height
    bool PlotPlaced_ = false;
    bool PlotSaveError_ = false;
};
