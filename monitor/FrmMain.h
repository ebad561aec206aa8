// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFormMain: the monitor's main window. It captures the events of the two MIDI inputs and shows
// each as a row of the raw and the interpreted grid; around that the filters, the log file, the
// magnifier with its notepad, the synth and slot sheets, and the persisted settings.
//
// The window holds the layout and the wiring; each job is a part of its own (MainWindowLayout
// builds the widgets, MessageIntake takes the inputs' events, InputSide, MessageRows, LogFile,
// CaptureRecorder, CaptureOpener, CaptureMenu, MagnifierPage, FormSettings, SettingsKeeper, and
// HistoryHost beside the History window), and the window's named operations hand on to them.
// docs/event-path.md follows one event through.

#include "CaptureOpener.h"
#include "DescribeMessage.h"
#include "InputSide.h"
#include "InstallLayout.h" // IniFileName, the settings file
#include "Interpreter.h"
#include "LogFile.h"
#include "MagnifierPage.h"
#include "MessageRows.h"
#include "MidiDialogInterface.h"
#include "MidiEvent.h"
#include "Notifications.h"
#include "WindowKeys.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class TCaptureMenu;
class TCaptureRecorder;
class TFramePatchSettings;
class THelpMenu;
class THistoryHost;
class THistorySession;
class THistoryWindow;
class TFrameSynthSettings;
class TIndicator;
class TMessageIntake;
class TMidiInput;
class TRingModel;
class TSettingsKeeper;
class IMidiBackend;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Runs FormCreate. The backend is the MIDI device layer (default: the system's).
    explicit TFormMain(QWidget *parent = nullptr, std::shared_ptr<IMidiBackend> backend = nullptr);
    ~TFormMain() override;

    void SetMidiDialog(IMidiDialog *dialog) { MidiDialog = dialog; }
    void SetAboutBox(std::function<void()> showAbout) { ShowAbout = std::move(showAbout); }

    // Inputs and capture
    void SetRunning(bool value);
    // The user's Start/Stop (button, F12). With no input chosen it asks for one first.
    void StartStopClick();
    void SetInput1Open(bool flag);
    void SetInput2Open(bool flag);
    void SetInput1Name(const QString &name);
    void SetInput2Name(const QString &name);
    void MidiInput1MidiInput();
    void MidiInput2MidiInput();
    void FlashNmLed();
    void FlashPcLed();
    void TimerNmLedTimer();
    void TimerPcLedTimer();
    // The state of the inputs: the product name in use ("" for none), and whether it is open.
    const QString &Input1Name() const { return SideNm->Name(); }
    const QString &Input2Name() const { return SidePc->Name(); }
    bool Input1Open() const { return SideNm->Open(); }
    bool Input2Open() const { return SidePc->Open(); }
    // The labels beside the lamps; events each input dropped since Clear.
    void UpdateInputState();
    std::size_t LostCount(std::uint8_t sourceIndex) const { return Side(sourceIndex).LostCount(); }

    // Rows
    void AddMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event);
    // An opened file's message, followed by channelMessagesAfter channel messages before the rows
    // are shown; false when the interpreter could not read it (its row says so).
    bool AddOpenedMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                          std::size_t channelMessagesAfter = 0);
    void AddRow(); // the row of Texts, unless it makes none
    void SetupGrids() { Rows->SetupGrids(); }
    void ClearGrids() { Rows->ClearGrids(); }
    void SpeedButtonClsClick();
    void NextView();
    void ToggleRawInterpreted();
    void FormResize();
    // Returns true when the key was one of the window's (it still reaches the focused control).
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

    // Filters
    void OnMsgFilterClick(QCheckBox *box);
    void OnChannelFilterClick(QToolButton *button);
    void SetSlotFilterBit(unsigned n, bool on);

    // Log file
    void ChooseLogFile();
    void SetLogging(bool value);
    // The user's Start log/Stop log (button, F11). With no log file chosen it asks for one first.
    void LoggingClick();
    void WriteLogRecord(const std::string &source, const std::string &meaning);
    const QString &LogFileName() const { return LogFile.FileName(); }

    // Magnifier and notepad
    void ShowInMagnifier(const QString &source, const QString &size, const QString &meaning,
                         const QString &hex) {
        Magnifier->ShowInMagnifier(source, size, meaning, hex);
    }
    // The selected row is the grids'; the magnifier page does the rest.
    void SelectPreviousRow() { Rows->SelectPreviousRow(); }
    void SelectNextRow() { Rows->SelectNextRow(); }
    void StringGridSelectCell(int row) { Rows->StringGridSelectCell(row); }
    void BitBtnCopyMagToNotePadClick() { Magnifier->CopyMagToNotePad(); }
    void SpeedButtonCopyEditToNotePadClick() { Magnifier->CopyEditToNotePad(); }
    void SpeedButtonCopyMemoToNotePadClick() { Magnifier->CopyMemoToNotePad(); }
    void SpeedButtonSaveNotepadClick() { Magnifier->SaveNotepad(); }

    // Captures: recording both inputs into a Standard MIDI File, and opening a capture
    void RecordCaptureClick(); // asks for a file and records into it, or stops recording
    void SetRecording(bool value);
    void OpenCaptureClick();
    void OpenCapture(const QString &path); // returns at once; the file is shown as it is read
    void CancelOpenCapture() { Opener->Cancel(); }
    bool OpeningCapture() const { return Opener->Opening(); }

    // Settings
    void LoadSettings();
    void SaveSettings();
    void SaveRecordingState();

    // Menu
    void Midi1Click();
    void HistoryClick(); // shows the History window

    // The notification handlers registered by FormCreate (the synth and patch settings go
    // straight to their sheets)
    void HandleVoiceCounts(u8 slotA, u8 slotB, u8 slotC, u8 slotD);
    void HandleParamChange(u8 slot, u8 section, u8 module, u8 parameter, u8 value);

    // State, read by tests and the settings
    QString Input1Setting, Input2Setting;
    bool Running = false;
    bool RunningAtStart = false;
    bool Logging = false;
    TFilterSet SlotFilter{};
    QString CaptureFolder; // where a capture was last opened or recorded: Open capture starts there

    // Hooks: the file dialogs and the screen size, replaceable by tests.
    std::function<QString(const QString &current)> AskLogFileName;
    std::function<QString(const QString &current)> AskCaptureFileName; // recording
    std::function<QString()> AskOpenCaptureName;
    std::function<QSize()> ScreenSize;
    // The debug log, set by the program (a loss of events is noted there).
    std::function<void(const QString &line)> DebugLogLine;

    // The window's parts
    TInputSide *SideNm = nullptr; // MidiInput1, SourceIndex 1
    TInputSide *SidePc = nullptr; // MidiInput2, SourceIndex 0
    TLogFile LogFile;
    TCaptureRecorder *Recorder = nullptr;
    TCaptureOpener *Opener = nullptr;
    TMagnifierPage *Magnifier = nullptr;
    TMessageRows *Rows = nullptr;      // the grids, their rings and the selected row
    TSettingsKeeper *Keeper = nullptr; // writes the user's changes as they come
    THelpMenu *Help = nullptr;         // the keyboard shortcuts and the manual
    // Takes the inputs' events and hands them on to the History, the recorder and the rows
    std::unique_ptr<TMessageIntake> Intake;
    // Every event of the session, kept for the History window; the host's session and window
    std::unique_ptr<THistoryHost> HistoryHost;
    THistorySession *History = nullptr;
    THistoryWindow *HistoryWindow = nullptr;

    // Controls, named as in the window description
    TMidiInput *MidiInput1 = nullptr;
    TMidiInput *MidiInput2 = nullptr;
    QToolButton *SpeedButtonStartStop = nullptr;
    QToolButton *SpeedButtonLogging = nullptr;
    QToolButton *SpeedButtonCls = nullptr;
    QToolButton *SpeedButtonToggleViews = nullptr;
    TIndicator *IndicatorPc = nullptr;
    TIndicator *IndicatorNm = nullptr;
    QTimer *TimerNmLed = nullptr;
    QTimer *TimerPcLed = nullptr;
    QLabel *LabelPc = nullptr;
    QLabel *LabelNm = nullptr;
    QLabel *LabelPcLost = nullptr; // "lost N" in red
    QLabel *LabelNmLost = nullptr;
    QGroupBox *GroupBoxFilter = nullptr;
    QCheckBox *CheckBoxIam = nullptr;
    QCheckBox *CheckBoxParam = nullptr;
    QCheckBox *CheckBoxLedInfo = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    std::array<QToolButton *, 4> SpeedButtonSlots{}; // SpeedButtonA .. SpeedButtonD
    QTabWidget *PageControlMain = nullptr;
    QTableView *StringGridRaw = nullptr;
    QTableView *StringGridInterpreted = nullptr;
    TRingModel *RawModel = nullptr;
    TRingModel *InterpretedModel = nullptr;
    TFrameSynthSettings *FrameSynthSettings = nullptr;
    std::array<TFramePatchSettings *, 4> FramePatchSettings{};
    QAction *Openlogfile1 = nullptr;
    QAction *RecordCapture1 = nullptr; // checked while recording
    QAction *OpenCapture1 = nullptr;
    QAction *Exit1 = nullptr;
    QAction *Clear1 = nullptr; // Edit > Clear, as the Clear button and F8
    QAction *Midi1 = nullptr;
    QAction *History1 = nullptr; // View > History, Ctrl+H
    QAction *Shortcuts1 = nullptr; // Help > Keyboard shortcuts
    QAction *Manual1 = nullptr;    // Help > Manual, F1
    QAction *About1 = nullptr;

    // Page numbers of PageControlMain
    enum { PageRaw, PageInterpreted, PageMagnifier, PageSynth, PageSlotA, PageSlotB, PageSlotC, PageSlotD };

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TMainWindowLayout;
    friend class TCaptureMenu;

    void FormCreate();
    void FormClose();
    // Wiring: every control and part to the handler it calls
    void ConnectHandlers();

    TInputSide &Side(std::uint8_t sourceIndex) const { return sourceIndex == 1 ? *SideNm : *SidePc; }
    std::unique_ptr<TCaptureMenu> CaptureMenu;

    bool Destroying = false;
    TWindowKeys Keys{this};             // each key press looked at once
    bool Closed = false;                // FormClose has run: closing again changes nothing
    QStackedWidget *PageArea = nullptr; // the area all pages of PageControlMain share
    QWidget *TopStrip = nullptr;
    IMidiDialog *MidiDialog = nullptr;
    std::function<void()> ShowAbout;
    TMessageTexts Texts; // reused for every message
    // A message's texts, its sheets and its row (AddMessage less the lamp).
    void ShowMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event);
};
