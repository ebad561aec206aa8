// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFormMain: the monitor's main window. It captures the events of the two MIDI inputs and shows
// each as a row of the raw and the interpreted grid; around that the filters, the log file, the
// magnifier with its notepad, the synth and slot sheets, and the persisted settings.

#include "DescribeMessage.h"
#include "Interpreter.h"
#include "MidiDialogInterface.h"
#include "Notifications.h"

#include <QFile>
#include <QMainWindow>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;
class TFramePatchSettings;
class TFrameSynthSettings;
class TCaptureFeeder;
class TCaptureWriter;
class TIndicator;
class TIniFile;
class TMidiInput;
class TRingModel;
class IMidiBackend;

// The settings file; set once at program start, before the main window exists.
extern QString IniFileName;

// The ruler over the raw bytes: "00 01 02 .. FE FF 100 ".
QString MakeRuler();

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

    // Input state and losses beside the lamps
    void TimerInputCheckTimer();
    void UpdateInputState();
    std::size_t LostCount(std::uint8_t sourceIndex) const { return Lost[sourceIndex & 1].Shown; }

    // Rows
    void AddMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event);
    void SetupGrids();
    void ClearGrids();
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
    void WriteLogRecord(const std::string &source, const std::string &meaning);

    // Magnifier and notepad
    void ShowInMagnifier(const QString &source, const QString &size, const QString &meaning, const QString &hex);
    void ShowSelectedRow();
    void SelectFirstRow();
    void SelectPreviousRow();
    void SelectNextRow();
    void StringGridSelectCell(int row);
    void BitBtnCopyMagToNotePadClick();
    void SpeedButtonCopyEditToNotePadClick();
    void SpeedButtonCopyMemoToNotePadClick();
    void SpeedButtonSaveNotepadClick();

    // Captures: recording both inputs into a Standard MIDI File, and opening a capture
    void RecordCaptureClick(); // asks for a file and records into it, or stops recording
    void SetRecording(bool value);
    void OpenCaptureClick();
    void OpenCapture(const QString &path); // returns at once; the file is shown as it is read
    void CancelOpenCapture();
    bool OpeningCapture() const { return Feeder != nullptr; }

    // Settings
    void LoadSettings();
    void SaveSettings();

    // Menu
    void Midi1Click();

    // The notification handlers registered by FormCreate
    void HandleSynthSettings(u8 firstByte, u8 midiClockSource, u8 velocityScaleMin, u8 velocityScaleMax,
                             u8 ledsActive, u8 midiClockRate, u8 localControl, u8 keyboardMode, u8 pedalPolarity,
                             u8 globalSyncMinusOne, std::int16_t masterTune, u8 programChangeReceive,
                             u8 programChangeSend, u8 knobMode, const std::string &synthName, u8 slotAState,
                             u8 slotAChannel, u8 slotBState, u8 slotBChannel, u8 slotCState, u8 slotCChannel,
                             u8 slotDState, u8 slotDChannel);
    void HandlePatchSettings(u8 slot, u8 keyboardRangeMin, u8 keyboardRangeMax, u8 velocityRangeMin,
                             u8 velocityRangeMax, u8 bendRange, u8 portamentoTime, u8 portamentoMode,
                             u8 voicesRequestedMinusOne, u8 pedalMode, u8 octaveShift, u8 voiceRetrigPoly,
                             u8 voiceRetrigCommon, std::uint16_t dividerBarPosition, u8 red, u8 blue, u8 yellow,
                             u8 gray, u8 green, u8 purple, u8 white);
    void HandleVoiceCounts(u8 slotA, u8 slotB, u8 slotC, u8 slotD);
    void HandleParamChange(u8 slot, u8 section, u8 module, u8 parameter, u8 value);

    // State, read by tests and the settings
    int CurrentRow = 1;
    int SelectedRow = 1;
    QString Input1Name, Input2Name;
    QString Input1Setting, Input2Setting;
    bool Input1Open = false, Input2Open = false;
    bool Running = false;
    bool RunningAtStart = false;
    bool Logging = false;
    QString LogFileName;
    TFilterSet SlotFilter{};
    bool Recording = false;
    bool RecordingAtStart = false;
    QString CaptureFileName;   // chosen for recording
    QString RecordingFileName; // being recorded (another name when resuming would overwrite)

    // Hooks: the file dialogs and the screen size, replaceable by tests.
    std::function<QString(const QString &current)> AskLogFileName;
    std::function<QString()> AskNotepadFileName;
    std::function<QString(const QString &current)> AskCaptureFileName; // recording
    std::function<QString()> AskOpenCaptureName;
    std::function<QSize()> ScreenSize;
    // The debug log, set by the program (a loss of events is noted there).
    std::function<void(const QString &line)> DebugLogLine;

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
    QTimer *TimerInputCheck = nullptr; // notices inputs that went away and opens them again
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
    QLineEdit *EditMagInterpreted = nullptr;
    QWidget *SpinButtonUpDown = nullptr;
    QToolButton *SpinButtonUp = nullptr;
    QToolButton *SpinButtonDown = nullptr;
    QWidget *PanelMagInterpreted = nullptr;
    QLabel *PanelRuler1 = nullptr;
    QLabel *PanelRuler2 = nullptr;
    QToolButton *SpeedButtonCopyEditToNotePad = nullptr;
    QToolButton *SpeedButtonCopyMemoToNotePad = nullptr;
    QPlainTextEdit *MemoMagnifier = nullptr;
    QSplitter *Splitter1 = nullptr;
    QPlainTextEdit *MemoNotepad = nullptr;
    QToolButton *SpeedButtonSaveNotepad = nullptr;
    QPushButton *BitBtnCopyMagToNotePad = nullptr;
    TFrameSynthSettings *FrameSynthSettings = nullptr;
    std::array<TFramePatchSettings *, 4> FramePatchSettings{};
    QAction *Openlogfile1 = nullptr;
    QAction *RecordCapture1 = nullptr; // checked while recording
    QAction *OpenCapture1 = nullptr;
    QTimer *TimerCaptureFlush = nullptr;
    QProgressDialog *ProgressOpenCapture = nullptr; // while a capture is being opened
    QAction *Exit1 = nullptr;
    QAction *Midi1 = nullptr;
    QAction *About1 = nullptr;

    // Page numbers of PageControlMain
    enum { PageRaw, PageInterpreted, PageMagnifier, PageSynth, PageSlotA, PageSlotB, PageSlotC, PageSlotD };

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void BuildWindow();
    QWidget *BuildTopStrip();
    QWidget *BuildMagnifierPage();
    void SetupGrid(QTableView *grid, TRingModel *model, int clientWidth);
    QSize GridClientSize(QTableView *grid) const;
    void LayOutHiddenPages();
    void CreateLogFile();
    void PaceGridRepaints();
    void ApplyMagnifierTexts();
    void GridRepaintTimer();
    void CloseLogFile();
    void LogRecordOrReport(const std::string &source, const std::string &meaning);
    static void AppendLogRecord(QByteArray &out, const std::string &source, const std::string &meaning);
    void WriteLogBytes(const QByteArray &bytes); // raises IoError
    void FlushLogBatch();                        // reports a failure as LogRecordOrReport does
    void PlaceFilterBox();

    void ScrollGridsTo(int topRow);
    void SetInputOpen(TMidiInput *input, bool &open, bool flag);
    void SetInputName(TMidiInput *input, bool &open, QString &currentName, const QString &name);

    bool Destroying = false;
    bool Closed = false;          // FormClose has run: closing again changes nothing
    QStackedWidget *PageArea = nullptr; // the area all pages of PageControlMain share
    int TopRow = 1; // top visible row shared by both grids (a hidden grid scrolls when shown)
    IMidiDialog *MidiDialog = nullptr;
    std::function<void()> ShowAbout;
    // The log file stays open for appending from its creation on: each record is one write, on
    // disk and readable by others as soon as it is made. -1 while closed.
    int LogFile = -1;
    QByteArray LogRecord; // reused for every record
    bool LogBatching = false; // records of an input's wake-up collect in LogBatch
    QByteArray LogBatch;
    QTimer *TimerGridRepaint = nullptr;
    // What the magnifier shows; put into its controls while its page is shown, else when it is
    // shown next (under a flood the selected row is written again and again while nobody looks).
    struct {
        QString Source, Size, Meaning, Hex;
        bool Pending = false;
    } MagnifierTexts;
    bool GridRepaintsHeld = false;
    std::chrono::steady_clock::time_point LastNmFlash, LastPcFlash; // the lamps' last events
    bool LogErrorShown = false;     // a failing log file is reported once, not per message
    TMessageTexts Texts;            // reused for every message
    QWidget *TopStrip = nullptr;

    // Captures
    void TakeInputEvent(std::uint8_t sourceIndex);
    TMyMidiEvent Taken; // the event being handled
    void RecordEvent(std::uint8_t sourceIndex, const TMyMidiEvent &event);
    void FlushCapture();
    void FeedCaptureSlice();
    void EndOpenCapture();
    void LoadCaptureSettings(const TIniFile &ini);
    void SaveCaptureSettings(TIniFile &ini) const;
    std::unique_ptr<TCaptureWriter> Capture;
    std::int64_t CaptureStartUs = 0; // steady clock at the start of recording
    bool CaptureErrorShown = false;  // a failing capture file is reported once
    std::unique_ptr<TCaptureFeeder> Feeder;
    QTimer *TimerFeedCapture = nullptr;
    QString FeedingPath;

    // Events an input dropped since the last Clear, by SourceIndex.
    struct TLoss {
        std::size_t Shown = 0;    // counted since Clear
        std::size_t Seen = 0;     // the input's own count when last looked at
        qint64 LastGrowthMs = -1; // when the count last grew (steady clock)
    };
    std::array<TLoss, 2> Lost{};
    int InputChecks = 0;
    void CheckLoss(std::uint8_t sourceIndex);
    void UpdateLossLabel(std::uint8_t sourceIndex);
    TMidiInput *InputOf(std::uint8_t sourceIndex) const { return sourceIndex == 1 ? MidiInput1 : MidiInput2; }
};
