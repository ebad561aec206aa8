// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmMain.h"

#include "AppSupport.h"
#include "CaptureMenu.h"
#include "CaptureOpener.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FileDialogs.h"
#include "FormSettings.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "HelpMenu.h"
#include "HistoryHost.h"
#include "MagnifierPage.h"
#include "MainWindowLayout.h"
#include "MessageIntake.h"
#include "MessageRows.h"
#include "MidiInput.h"
#include "RowDescription.h" // ShownSlot
#include "SettingsKeeper.h"
#include "SheetHandlers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kMinimumWidth = 580, kMinimumHeight = 380;

} // namespace

TFormMain::TFormMain(QWidget *parent, std::shared_ptr<IMidiBackend> backend) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Korvane"));
    MidiInput1 = new TMidiInput(this, backend);
    MidiInput2 = new TMidiInput(this, backend);
    // One RtMidi port per client, so each own port has a client of its own.
    MidiInput1->SetOwnPortNames("Korvane nm", "nm in");
    MidiInput2->SetOwnPortNames("Korvane pc", "pc in");
    ScreenSize = [this] {
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        return s ? s->size() : QSize(1024, 768);
    };
    HistoryHost = std::make_unique<THistoryHost>(this);
    History = &HistoryHost->Session();
    HistoryWindow = HistoryHost->Window();

    TMainWindowLayout::Build(*this);

    SideNm = new TInputSide(1, {MidiInput1, IndicatorNm, TimerNmLed, LabelNm, LabelNmLost}, this);
    SidePc = new TInputSide(0, {MidiInput2, IndicatorPc, TimerPcLed, LabelPc, LabelPcLost}, this);
    Recorder = new TCaptureRecorder(this);
    Recorder->RecordingFileChanged = [this] { SaveRecordingState(); };
    Intake = std::make_unique<TMessageIntake>(
        *SideNm, *SidePc,
        TMessageIntake::TOutlets{
            History, Recorder, &LogFile,
            [this](std::uint8_t source, const TMyMidiEvent &event) { AddMessage(source, event); },
            [this](std::uint8_t source, const TMyMidiEvent &event, std::size_t channelMessagesAfter) {
                return AddOpenedMessage(source, event, channelMessagesAfter);
            },
            [this](bool hold) { hold ? Rows->HoldRows() : Rows->ShowHeldRows(); }});
    for (TInputSide *side : {SideNm, SidePc})
        side->TakeAllBeforeClose = [this, side] { Intake->TakeAll(side->SourceIndex); };
    Opener = new TCaptureOpener(
        this, [this](std::uint8_t source, const TMyMidiEvent &event, std::size_t channelMessagesAfter) {
            return Destroying || Intake->TakeOpened(source, event, channelMessagesAfter);
        });
    Opener->OnSliceBegins = [this] { Intake->BeginOpenedSlice(); };
    Opener->OnSliceEnds = [this] { Intake->EndOpenedSlice(); };
    CaptureMenu = std::make_unique<TCaptureMenu>(*this);
    Keeper = new TSettingsKeeper(this);
    ConnectHandlers();
    TMainWindowLayout::PlaceFilterBox(*this);

    // The window description's place and size; the settings may change them.
    move(2, 109);
    resize(628, 429);
    // Below this the top strip no longer fits; the sheet pages scroll well before it.
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    PageControlMain->setCurrentIndex(PageSlotD);
    qApp->installEventFilter(this);
    FormCreate();
}

TFormMain::~TFormMain() {
    Destroying = true;
    Intake->Detach();
    HistoryHost.reset(); // the History window before the store it shows
    History = nullptr;
    HistoryWindow = nullptr;
    Rows->Detach();
    SideNm->Detach();
    SidePc->Detach();
    LogFile.Close();
    qApp->removeEventFilter(this);
    // Nothing decoded may reach a window that is gone.
    OnSynthSettings = nullptr;
    OnPatchSettings = nullptr;
    OnVoiceCounts = nullptr;
    OnParamChange = nullptr;
    MidiInput1->disconnect(this);
    MidiInput2->disconnect(this);
}

// ---------------------------------------------------------------------------------------------
// Wiring. Whatever a handler throws goes to the report of unhandled errors (Guarded).

void TFormMain::ConnectHandlers() {
    connect(MidiInput1, &TMidiInput::OnMidiInput, this,
            [this] { Guarded([this] { MidiInput1MidiInput(); }); });
    connect(MidiInput2, &TMidiInput::OnMidiInput, this,
            [this] { Guarded([this] { MidiInput2MidiInput(); }); });
    connect(TimerNmLed, &QTimer::timeout, this, [this] { Guarded([this] { TimerNmLedTimer(); }); });
    connect(TimerPcLed, &QTimer::timeout, this, [this] { Guarded([this] { TimerPcLedTimer(); }); });
    for (TInputSide *side : {SideNm, SidePc})
        side->DebugLogLine = [this](const QString &line) {
            if (DebugLogLine)
                DebugLogLine(line);
        };

    // Menu
    connect(Openlogfile1, &QAction::triggered, this, [this] { Guarded([this] { ChooseLogFile(); }); });
    connect(RecordCapture1, &QAction::triggered, this, [this] { Guarded([this] { RecordCaptureClick(); }); });
    connect(OpenCapture1, &QAction::triggered, this, [this] { Guarded([this] { OpenCaptureClick(); }); });
    Opener->OnOpeningChange = [this](bool opening) {
        OpenCapture1->setEnabled(!opening);
        // The debug log's time of this line is when the capture was shown whole.
        if (!opening && DebugLogLine)
            Guarded([this] { DebugLogLine(Opener->EndNote()); });
    };
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(Clear1, &QAction::triggered, this, [this] { Guarded([this] { SpeedButtonClsClick(); }); });
    connect(Midi1, &QAction::triggered, this, [this] { Guarded([this] { Midi1Click(); }); });
    connect(History1, &QAction::triggered, this, [this] { Guarded([this] { HistoryClick(); }); });
    Help = new THelpMenu(this, Shortcuts1, Manual1);
    connect(About1, &QAction::triggered, this, [this] {
        if (ShowAbout)
            Guarded(ShowAbout);
    });

    // Top strip
    connect(SpeedButtonStartStop, &QToolButton::clicked, this,
            [this] { Guarded([this] { StartStopClick(); }); });
    connect(SpeedButtonLogging, &QToolButton::clicked, this, [this] { Guarded([this] { LoggingClick(); }); });
    connect(SpeedButtonCls, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonClsClick(); }); });
    connect(SpeedButtonToggleViews, &QToolButton::clicked, this, [this] { Guarded([this] { NextView(); }); });
    for (QCheckBox *box : {CheckBoxIam, CheckBoxParam, CheckBoxLedInfo})
        connect(box, &QCheckBox::clicked, this,
                [this, box] { Guarded([this, box] { OnMsgFilterClick(box); }); });
    for (QToolButton *b : SpeedButtonSlots)
        connect(b, &QToolButton::clicked, this,
                [this, b] { Guarded([this, b] { OnChannelFilterClick(b); }); });

    // Grids and pages
    Rows->DoubleClicked = [this] { ToggleRawInterpreted(); };
    Rows->ShowRow = [this](const QString &source, const QString &size, const QString &meaning,
                           const QString &hex) {
        if (!HistoryHost->MagnifierFromHistory)
            ShowInMagnifier(source, size, meaning, hex);
    };
    Rows->RowSelectedByUser = [this] { HistoryHost->MagnifierFromHistory = false; };

    // History
    HistoryHost->ShowInMagnifier = [this](const QString &source, const QString &size, const QString &meaning,
                                          const QString &hex) {
        ShowInMagnifier(source, size, meaning, hex);
    };
    HistoryHost->GridRowsHeld = [this] { return static_cast<std::uint64_t>(Rows->RowsHeld()); };
    HistoryHost->RecordingFile = [this] {
        return Recorder->Recording() ? Recorder->RecordingFileName : QString();
    };
    connect(PageControlMain, &QTabWidget::currentChanged, this, [this](int page) {
        Magnifier->SetCurrent(page == PageMagnifier);
        Rows->PageSwitched();
    });

    // Magnifier and notepad
    connect(Magnifier->SpinButtonUp, &QToolButton::clicked, this,
            [this] { Guarded([this] { SelectPreviousRow(); }); });
    connect(Magnifier->SpinButtonDown, &QToolButton::clicked, this,
            [this] { Guarded([this] { SelectNextRow(); }); });
    connect(Magnifier->SpeedButtonCopyEditToNotePad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonCopyEditToNotePadClick(); }); });
    connect(Magnifier->SpeedButtonCopyMemoToNotePad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonCopyMemoToNotePadClick(); }); });
    connect(Magnifier->SpeedButtonSaveNotepad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonSaveNotepadClick(); }); });
    connect(Magnifier->BitBtnCopyMagToNotePad, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtnCopyMagToNotePadClick(); }); });
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TFormMain::FormCreate() {
    SetupGrids();
    Magnifier->PanelRuler1->setText(MakeRuler());
    Magnifier->PanelRuler2->setText(MakeRuler());
    Input1Setting.clear();
    Input2Setting.clear();
    RunningAtStart = false;
    Running = true;
    SetRunning(false);
    Logging = true;
    SetLogging(false);
    // From here on what the user changes is written at once; start-up's own steps before it are not.
    const auto arm = qScopeGuard([this] { Keeper->Arm({x(), y(), width(), height()}); });
    try {
        LoadSettings();
    } catch (...) {
        // The window still opens, stopped, with nothing chosen and nothing registered.
        ReportCurrentException();
        return;
    }
    Guarded([this] { SetInput1Name(Input1Setting); });
    Guarded([this] { SetInput2Name(Input2Setting); });
    // The synth and patch settings go straight to their sheets.
    OnSynthSettings = [this](auto... a) {
        if (!Destroying)
            ApplySynthSettings(*FrameSynthSettings, a...);
    };
    OnPatchSettings = [this](auto... a) {
        if (!Destroying)
            ApplyPatchSettings(FramePatchSettings, a...);
    };
    OnVoiceCounts = [this](auto... a) { HandleVoiceCounts(a...); };
    OnParamChange = [this](auto... a) { HandleParamChange(a...); };
    PageControlMain->setCurrentIndex(PageInterpreted);
    // Before a recording resumes beside them.
    Guarded([this] { Recorder->FinishAbandonedCaptures(this); });
    Guarded([this] { SetRecording(Recorder->RecordingAtStart); });
    Guarded([this] { SetRunning(RunningAtStart); });
}

void TFormMain::FormClose() {
    Keeper->Disarm(); // everything is saved below, before the monitor stops
    OnSynthSettings = nullptr;
    OnPatchSettings = nullptr;
    OnVoiceCounts = nullptr;
    OnParamChange = nullptr;
    // A settings file that cannot be written is reported; shutting down goes on.
    Guarded([this] { SaveSettings(); });
    Guarded([this] { SetRunning(false); });
    Guarded([this] { SetInput1Open(false); });
    Guarded([this] { SetInput2Open(false); });
    // After the inputs: every event taken so far is in the capture when it is finished.
    Guarded([this] { CancelOpenCapture(); });
    Guarded([this] { SetRecording(false); });
    // The program ends with its main window.
    HistoryHost->Close();
}

void TFormMain::closeEvent(QCloseEvent *event) {
    // Closed once: a second close would save the settings as the first close left them.
    if (!Closed) {
        Closed = true;
        FormClose();
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Inputs: each side does the work, for SourceIndex 1 (MidiInput1, "nm") and 0 (MidiInput2, "pc")

void TFormMain::SetInput1Open(bool flag) {
    SideNm->SetOpen(flag);
}
void TFormMain::SetInput2Open(bool flag) {
    SidePc->SetOpen(flag);
}
void TFormMain::SetInput1Name(const QString &name) {
    SideNm->SetName(name);
}
void TFormMain::SetInput2Name(const QString &name) {
    SidePc->SetName(name);
}
void TFormMain::UpdateInputState() {
    SideNm->UpdateState();
    SidePc->UpdateState();
}

void TFormMain::MidiInput1MidiInput() {
    if (!Destroying)
        Intake->TakeInputEvent(1);
}

void TFormMain::MidiInput2MidiInput() {
    if (!Destroying)
        Intake->TakeInputEvent(0);
}

void TFormMain::FlashNmLed() {
    SideNm->FlashLed();
}
void TFormMain::FlashPcLed() {
    SidePc->FlashLed();
}

void TFormMain::TimerNmLedTimer() {
    if (!Destroying)
        SideNm->LedTimer();
}

void TFormMain::TimerPcLedTimer() {
    if (!Destroying)
        SidePc->LedTimer();
}

void TFormMain::SetRunning(bool value) {
    if (value == Running)
        return;
    Running = value;
    SpeedButtonStartStop->setChecked(value);
    if (!value) {
        SpeedButtonStartStop->setToolTip(QStringLiteral("Start"));
        SetInput1Open(false);
        SetInput2Open(false);
    } else {
        SpeedButtonStartStop->setToolTip(QStringLiteral("Stop"));
        SetInput1Open(!Input1Name().isEmpty());
        SetInput2Open(!Input2Name().isEmpty());
    }
    SpeedButtonStartStop->setText(SpeedButtonStartStop->toolTip() + QStringLiteral("  [F12]"));
}

void TFormMain::StartStopClick() {
    if (!Running && Input1Name().isEmpty() && Input2Name().isEmpty()) {
        // Started with nothing to open, the monitor would only look as if it listened.
        SpeedButtonStartStop->setChecked(false);
        Midi1Click();
        if (Input1Name().isEmpty() && Input2Name().isEmpty())
            return;
    }
    const auto save = qScopeGuard([this] { Keeper->SaveRunning(Running); });
    SetRunning(!Running);
}

// ---------------------------------------------------------------------------------------------
// Rows

void TFormMain::AddMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    Side(sourceIndex).FlashLed();
    ShowMessage(sourceIndex, event);
}

void TFormMain::ShowMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    DescribeMessage(sourceIndex, event, Texts); // the sheets follow every message, hidden or not
    // A slot whose button is down is hidden like a kind the Filter box hides.
    if (const int slot = ShownSlot(event, Texts.Meaning); slot >= 0 && FilterSetContains(SlotFilter, slot))
        return;
    AddRow();
}

// A message of an opened file that the interpreter cannot read is a row of its own: a noisy file
// then shows all it holds, and its opener reports them once at the end.
bool TFormMain::AddOpenedMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event,
                                 std::size_t channelMessagesAfter) {
    // A channel message's row that the rows after it overwrite before the grids are shown is not
    // described: it has no filter to pass and changes no sheet, and its log record is two names.
    if (IsChannelMessage(event) && Rows->PassRow(channelMessagesAfter)) {
        HistoryHost->NoteGridRow();
        if (Logging && !LogFile.FileName().isEmpty())
            LogFile.WriteRecordOrReport(SourceNameText(sourceIndex), ChannelMessageText(event.StatusByte));
        return true;
    }
    try {
        ShowMessage(sourceIndex, event);
        return true;
    } catch (const ERangeError &) {
    }
    DescribeUnreadable(event, Texts);
    AddRow();
    return false;
}

void TFormMain::AddRow() {
    if (Texts.Meaning.empty())
        return;
    Rows->AddRow(Texts); // into the magnifier too when it is the selected row
    HistoryHost->NoteGridRow();
    // The record last: one that fails opens an error box, whose event loop may take further
    // events (into Texts) before this returns; the row is in place by then.
    if (Logging && !LogFile.FileName().isEmpty())
        LogFile.WriteRecordOrReport(Texts.Source, Texts.Meaning);
}

void TFormMain::SpeedButtonClsClick() {
    ClearGrids();
    SideNm->ClearLoss();
    SidePc->ClearLoss();
    UpdateInputState();
    FrameSynthSettings->ClearEdits();
    for (TFramePatchSettings *f : FramePatchSettings)
        f->ClearEdits();
}

void TFormMain::NextView() {
    PageControlMain->setCurrentIndex((PageControlMain->currentIndex() + 1) % 3);
}

void TFormMain::ToggleRawInterpreted() {
    PageControlMain->setCurrentIndex((PageControlMain->currentIndex() + 1) % 2);
}

void TFormMain::FormResize() {
    // The grids and hidden pages follow the page area, which has its new size by now.
    SetupGrids();
    TMainWindowLayout::LayOutHiddenPages(*this);
    // EditMagInterpreted takes the width of its panel less the spin button through its layout.
}

bool TFormMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return false;
    switch (key) {
    case Qt::Key_F5:
        if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
            setWindowState(Qt::WindowNoState);
        else
            setWindowState(Qt::WindowMaximized);
        return true;
    case Qt::Key_F8:
        SpeedButtonClsClick();
        return true;
    case Qt::Key_F9:
        NextView();
        return true;
    case Qt::Key_F11:
        LoggingClick();
        return true;
    case Qt::Key_F12:
        StartStopClick();
        return true;
    default:
        return false;
    }
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event) {
    // The window's layouts resize the page area and the top strip, not always before the window's
    // own resize event (on the first show they follow it): each is handled when it is resized.
    if (event->type() == QEvent::Resize && !Destroying) {
        if (watched == PageArea)
            Guarded([this] { FormResize(); });
        else if (watched == TopStrip)
            TMainWindowLayout::PlaceFilterBox(*this);
    }
    if (const QKeyEvent *key = Keys.FirstDelivery(watched, event); key && !Destroying)
        Guarded([&] { FormKeyDown(key->key(), key->modifiers()); });
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Filters

void TFormMain::OnMsgFilterClick(QCheckBox *box) {
    SetMessageFilterBit(box->property("Tag").toUInt(), box->isChecked());
}

void TFormMain::SetSlotFilterBit(unsigned n, bool on) {
    SetFilterSetBit(SlotFilter, n, on);
}

void TFormMain::OnChannelFilterClick(QToolButton *button) {
    SetSlotFilterBit(button->property("Tag").toUInt(), button->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Log file

void TFormMain::ChooseLogFile() {
    const QString chosen =
        AskLogFileName ? AskLogFileName(LogFileName()) : AskLogFileDialog(this, LogFileName());
    if (chosen.isEmpty())
        return; // cancelled
    LogFile.Choose(chosen);
}

void TFormMain::SetLogging(bool value) {
    if (value == Logging)
        return;
    Logging = value;
    LogFile.ArmReport();
    SpeedButtonLogging->setChecked(value);
    SpeedButtonLogging->setToolTip(value ? QStringLiteral("Stop log") : QStringLiteral("Start log"));
    SpeedButtonLogging->setText(SpeedButtonLogging->toolTip() + QStringLiteral("  [F11]"));
}

void TFormMain::LoggingClick() {
    if (!Logging && LogFileName().isEmpty()) {
        SpeedButtonLogging->setChecked(false);
        ChooseLogFile();
        if (LogFileName().isEmpty())
            return; // cancelled: nothing to log into
    }
    SetLogging(!Logging);
}

void TFormMain::WriteLogRecord(const std::string &source, const std::string &meaning) {
    LogFile.WriteRecord(source, meaning);
}

// ---------------------------------------------------------------------------------------------
// Captures

void TFormMain::RecordCaptureClick() {
    CaptureMenu->RecordClick();
}
void TFormMain::SetRecording(bool value) {
    CaptureMenu->SetRecording(value);
}
void TFormMain::SaveRecordingState() {
    CaptureMenu->SaveRecordingState();
}
void TFormMain::OpenCaptureClick() {
    CaptureMenu->OpenClick();
}
void TFormMain::OpenCapture(const QString &path) {
    CaptureMenu->Open(path);
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFormMain::LoadSettings() {
    TFormSettings::Load(*this);
}

void TFormMain::SaveSettings() {
    TFormSettings::Save(*this);
}

// ---------------------------------------------------------------------------------------------
// Menu

void TFormMain::Midi1Click() {
    if (!MidiDialog)
        return;
    // With no name in use the lists show what OK applies: the dialog's last choice, at the first
    // showing its first device.
    MidiDialog->SelectInput1ByName(Input1Name().isEmpty() ? MidiDialog->ChosenInput1() : Input1Name());
    MidiDialog->SelectInput2ByName(Input2Name().isEmpty() ? MidiDialog->ChosenInput2() : Input2Name());
    if (!MidiDialog->Execute())
        return;
    // Errors of these steps are swallowed without a message.
    SwallowErrors([this] {
        SetInput1Name(MidiDialog->ChosenInput1());
        if (!Input1Open())
            SetInput1Open(!Input1Name().isEmpty());
    });
    SwallowErrors([this] {
        SetInput2Name(MidiDialog->ChosenInput2());
        if (!Input2Open())
            SetInput2Open(!Input2Name().isEmpty());
    });
    Keeper->SaveInputs(Input1Name(), Input2Name());
}

void TFormMain::HistoryClick() {
    HistoryHost->Show();
}

// ---------------------------------------------------------------------------------------------
// Decoded settings

void TFormMain::HandleVoiceCounts(u8 slotA, u8 slotB, u8 slotC, u8 slotD) {
    if (Destroying)
        return;
    ApplyVoiceCounts(FramePatchSettings, slotA, slotB, slotC, slotD);
}

void TFormMain::HandleParamChange(u8 slot, u8 section, u8 module, u8 parameter, u8 value) {
    if (Destroying)
        return;
    ApplyParamChange(FramePatchSettings, slot, section, module, parameter, value);
}
