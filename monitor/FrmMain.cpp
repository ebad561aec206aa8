// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmMain.h"

#include "CaptureOpener.h"
#include "ByteArray.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "Formatters.h"
#include "HistorySession.h"
#include "HistoryWindow.h"
#include "Indicator.h"
#include "IniFile.h"
#include "InputSide.h"
#include "MagnifierPage.h"
#include "MessageRows.h"
#include "MidiInput.h"
#include "MonitorSettings.h"
#include "MonitorSupport.h"
#include "SettingsKeeper.h"
#include "SheetHandlers.h"
#include "ViewsCommon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <tuple>


namespace {

// Where the lamps' labels begin in the top strip; the lamps stand just left of them.
constexpr int kStripLabelsLeft = 208;
constexpr int kMinimumWidth = 580, kMinimumHeight = 380;

template <class F> void Swallow(F &&step) {
    try {
        step();
    } catch (...) {
    }
}

QToolButton *MakeButton(QWidget *parent, const QString &caption, bool checkable) {
    auto *b = new QToolButton(parent);
    b->setText(caption);
    b->setCheckable(checkable);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::TabFocus); // reached with Tab and pressed with Space; a click keeps the focus
    return b;
}

// Gives the widgets of a layout their places now, as a resize event would.
void LayOut(QWidget *widget) {
    QLayout *layout = widget->layout();
    if (!layout)
        return;
    layout->setGeometry(widget->contentsRect());
    std::function<void(QLayout *)> walk = [&walk](QLayout *l) {
        for (int i = 0; i < l->count(); ++i) {
            QLayoutItem *item = l->itemAt(i);
            if (QLayout *inner = item->layout())
                walk(inner);
            else if (QWidget *w = item->widget())
                LayOut(w);
        }
    };
    walk(layout);
}

} // namespace

QString MakeRuler() {
    // Made once: the raw grid's header takes it again at every resize.
    static const QString ruler = [] {
        QString r;
        r.reserve(257 * 3 + 1);
        for (int i = 0; i <= 256; ++i)
            r += QStringLiteral("%1 ").arg(i, 2, 16, QLatin1Char('0')).toUpper();
        return r;
    }();
    return ruler;
}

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
    History = std::make_unique<THistorySession>();
    HistoryWindow = new THistoryWindow(*History, this);

    BuildMenu();
    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    TopStrip = BuildTopStrip();
    v->addWidget(TopStrip);
    v->addWidget(BuildPages(), 1);
    setCentralWidget(central);

    SideNm = new TInputSide(1, {MidiInput1, IndicatorNm, TimerNmLed, LabelNm, LabelNmLost}, this);
    SidePc = new TInputSide(0, {MidiInput2, IndicatorPc, TimerPcLed, LabelPc, LabelPcLost}, this);
    Recorder = new TCaptureRecorder(this);
    Recorder->RecordingFileChanged = [this] { SaveRecordingState(); };
    Opener = new TCaptureOpener(this, [this](std::uint8_t source, const TMyMidiEvent &event) {
        return Destroying || AddOpenedMessage(source, event);
    });
    Keeper = new TSettingsKeeper(this);
    ConnectHandlers();
    PlaceFilterBox();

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
    delete HistoryWindow; // before the store it shows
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
// Layout

void TFormMain::BuildMenu() {
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    Openlogfile1 = file->addAction(QStringLiteral("&Open logfile ..."));
    file->addSeparator();
    RecordCapture1 = file->addAction(QStringLiteral("&Record capture..."));
    RecordCapture1->setCheckable(true);
    OpenCapture1 = file->addAction(QStringLiteral("Open &capture..."));
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("E&xit"));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    // F8 is the window's key (FormKeyDown), like F9 and F12: the entry names it without taking it.
    Clear1 = edit->addAction(QStringLiteral("&Clear\tF8"));
    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    History1 = view->addAction(QStringLiteral("&History"));
    History1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    Midi1 = options->addAction(QStringLiteral("&Midi..."));
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = help->addAction(QStringLiteral("&About..."));
}

QWidget *TFormMain::BuildTopStrip() {
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("PanelTop"));
    strip->setFixedHeight(64);

    SpeedButtonStartStop = MakeButton(strip, QString(), true);
    SpeedButtonStartStop->setObjectName(QStringLiteral("SpeedButtonStartStop"));
    SpeedButtonStartStop->setGeometry(4, 4, 96, 26);
    SpeedButtonLogging = MakeButton(strip, QStringLiteral("Start log"), true);
    SpeedButtonLogging->setObjectName(QStringLiteral("SpeedButtonLogging"));
    SpeedButtonLogging->setGeometry(4, 34, 96, 26);
    SpeedButtonCls = MakeButton(strip, QStringLiteral("Clear [F8]"), false);
    SpeedButtonCls->setObjectName(QStringLiteral("SpeedButtonCls"));
    SpeedButtonCls->setGeometry(104, 4, 80, 26);
    SpeedButtonToggleViews = MakeButton(strip, QStringLiteral("Toggle [F9]"), false);
    SpeedButtonToggleViews->setObjectName(QStringLiteral("SpeedButtonToggleViews"));
    SpeedButtonToggleViews->setGeometry(104, 34, 80, 26);

    IndicatorPc = new TIndicator(strip);
    IndicatorPc->setObjectName(QStringLiteral("IndicatorPc"));
    IndicatorPc->move(194, 15);
    LabelPc = new QLabel(QStringLiteral("pc"), strip);
    LabelPc->move(208, 9);
    IndicatorNm = new TIndicator(strip);
    IndicatorNm->setObjectName(QStringLiteral("IndicatorNm"));
    IndicatorNm->move(194, 45);
    LabelNm = new QLabel(QStringLiteral("nm"), strip);
    LabelNm->move(208, 39);
    // Under each lamp's label: how many events that input dropped since Clear.
    QFont small = LabelNm->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setBold(true);
    for (auto [lost, name, y] :
         {std::tuple{&LabelPcLost, "LabelPcLost", 23}, std::tuple{&LabelNmLost, "LabelNmLost", 52}}) {
        *lost = new QLabel(strip);
        (*lost)->setObjectName(QString::fromLatin1(name));
        (*lost)->setFont(small);
        (*lost)->setStyleSheet(QStringLiteral("color: #d00000;"));
        (*lost)->move(208, y);
        (*lost)->hide();
    }
    // The lamps go dark 250 ms after their last event.
    TimerNmLed = new QTimer(this);
    TimerPcLed = new QTimer(this);
    for (QTimer *t : {TimerNmLed, TimerPcLed}) {
        t->setInterval(250);
        t->setSingleShot(true);
    }

    GroupBoxFilter = new QGroupBox(QStringLiteral("Filter"), strip);
    GroupBoxFilter->setObjectName(QStringLiteral("GroupBoxFilter"));
    GroupBoxFilter->resize(296, 60);
    const struct {
        QCheckBox **Box;
        const char *Name, *Caption;
        int Tag, X;
    } boxes[] = {{&CheckBoxIam, "CheckBoxIam", "Iam", 0, 8},
                 {&CheckBoxParam, "CheckBoxParam", "Param", 19, 8},
                 {&CheckBoxLedInfo, "CheckBoxLedInfo", "nm info", 20, 80}};
    int y = 16;
    for (const auto &b : boxes) {
        *b.Box = new QCheckBox(QString::fromLatin1(b.Caption), GroupBoxFilter);
        (*b.Box)->setObjectName(QString::fromLatin1(b.Name));
        (*b.Box)->setProperty("Tag", b.Tag);
        (*b.Box)->setFocusPolicy(Qt::TabFocus); // reached with Tab, a click leaves the focus where it was
        (*b.Box)->setGeometry(b.X, b.X == 8 ? y : 16, 70, 19);
        if (b.X == 8)
            y += 20;
    }
    GroupBox1 = new QGroupBox(QStringLiteral("Channel filter"), GroupBoxFilter);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Below the Filter box's caption and frame line, so that its own caption stands clear of them.
    GroupBox1->setGeometry(160, 16, 128, 40);
    for (int i = 0; i < 4; ++i) {
        QToolButton *b = MakeButton(GroupBox1, QString(QChar('A' + i)), true);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(QChar('A' + i)));
        b->setProperty("Tag", i);
        b->setToolTip(QStringLiteral("Down: the system-exclusive messages of slot %1 make no row, no log "
                                     "record and no magnifier update. The Synth and Slot %1 sheets still "
                                     "follow them, and captures and the History keep them.")
                          .arg(QChar('A' + i)));
        b->setGeometry(8 + i * 29, 15, 25, 21);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, Qt::blue);
        b->setPalette(p);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        SpeedButtonSlots[i] = b;
    }
    return strip;
}

QTabWidget *TFormMain::BuildPages() {
    PageControlMain = new QTabWidget;
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    PageArea = PageControlMain->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);

    Rows = new TMessageRows(this);
    Rows->SetPageArea(PageArea);
    StringGridRaw = Rows->StringGridRaw;
    StringGridInterpreted = Rows->StringGridInterpreted;
    RawModel = Rows->RawModel;
    InterpretedModel = Rows->InterpretedModel;
    PageControlMain->addTab(StringGridRaw, QStringLiteral("Raw data"));
    PageControlMain->addTab(StringGridInterpreted, QStringLiteral("Interpreted"));
    Magnifier = new TMagnifierPage;
    PageControlMain->addTab(Magnifier, QStringLiteral("Magnifier"));

    // The sheets scroll when the window is smaller than they are.
    QScrollArea *synthPage = views::MakeSheetPage(FrameSynthSettings, 8);
    synthPage->setObjectName(QStringLiteral("TabSheetSynthSettings"));
    FrameSynthSettings->setObjectName(QStringLiteral("FrameSynthSettings"));
    PageControlMain->addTab(synthPage, QStringLiteral("Synth"));
    for (int slot = 0; slot < 4; ++slot) {
        QScrollArea *page = views::MakeSheetPage(FramePatchSettings[slot], 0);
        FramePatchSettings[slot]->setObjectName(
            QStringLiteral("FramePatchSettings%1").arg(QChar('A' + slot)));
        PageControlMain->addTab(page, QStringLiteral("Slot %1").arg(QChar('A' + slot)));
    }
    return PageControlMain;
}

void TFormMain::PlaceFilterBox() {
    if (!TopStrip || !GroupBoxFilter)
        return;
    GroupBoxFilter->move(std::max(kStripLabelsLeft + 14, TopStrip->width() - GroupBoxFilter->width() - 4), 2);
    // Each lamp with its label and, under the label, its loss count, in the upper or the lower
    // half of the strip; the labels end a few pixels before the Filter box.
    const int half = TopStrip->height() / 2;
    for (auto [lamp, label, lost, i] : {std::tuple{IndicatorPc, LabelPc, LabelPcLost, 0},
                                        std::tuple{IndicatorNm, LabelNm, LabelNmLost, 1}}) {
        const int h = label->sizeHint().height();
        const int top = i * half + std::max(0, (half - h - lost->sizeHint().height()) / 2);
        label->move(kStripLabelsLeft, top);
        lost->move(kStripLabelsLeft, top + h);
        lamp->move(kStripLabelsLeft - 14, top + (h - lamp->height()) / 2);
    }
    const int room = GroupBoxFilter->x() - 6 - kStripLabelsLeft;
    for (TInputSide *side : {SideNm, SidePc})
        if (side)
            side->SetLabelRoom(room);
}

void TFormMain::LayOutHiddenPages() {
    // A hidden page keeps the size it had when last shown until it is shown again; what is
    // measured on it meanwhile (a slot sheet's divider request) must see the size it will have.
    const QRect area = PageArea->contentsRect();
    for (int i = 0; i < PageControlMain->count(); ++i) {
        QWidget *page = PageControlMain->widget(i);
        if (page == StringGridRaw || page == StringGridInterpreted || page->isVisible())
            continue;
        page->setGeometry(area);
        if (auto *scroll = qobject_cast<QScrollArea *>(page)) {
            // The sheet's holder as the scroll area will size it: the page, or the sheet's minimum.
            QWidget *holder = scroll->widget();
            holder->resize(holder->minimumSizeHint().expandedTo(area.size()));
            LayOut(holder);
        } else {
            LayOut(page);
        }
    }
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
    Opener->OnOpeningChange = [this](bool opening) { OpenCapture1->setEnabled(!opening); };
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(Clear1, &QAction::triggered, this, [this] { Guarded([this] { SpeedButtonClsClick(); }); });
    connect(Midi1, &QAction::triggered, this, [this] { Guarded([this] { Midi1Click(); }); });
    connect(History1, &QAction::triggered, this, [this] { Guarded([this] { HistoryClick(); }); });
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
        if (!MagnifierFromHistory)
            ShowInMagnifier(source, size, meaning, hex);
    };
    Rows->RowSelectedByUser = [this] { MagnifierFromHistory = false; };

    // History
    HistoryWindow->ShowRow = [this](const QString &source, const QString &size, const QString &meaning,
                                    const QString &hex) {
        MagnifierFromHistory = true;
        ShowInMagnifier(source, size, meaning, hex);
    };
    // Messages hidden by the filters, and rows of an earlier session, are not the session's in the grids.
    HistoryWindow->MessagesInGrids = [this] {
        return GridRowsSession_ == History->SessionNumber()
                   ? std::min<std::uint64_t>(GridRowsOfSession_, static_cast<std::uint64_t>(Rows->RowsHeld()))
                   : 0;
    };
    HistoryWindow->RecordingFile = [this] {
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
    HistoryWindow->close();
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
const QString &TFormMain::Input1Name() const {
    return SideNm->Name();
}
const QString &TFormMain::Input2Name() const {
    return SidePc->Name();
}
bool TFormMain::Input1Open() const {
    return SideNm->Open();
}
bool TFormMain::Input2Open() const {
    return SidePc->Open();
}
std::size_t TFormMain::LostCount(std::uint8_t sourceIndex) const {
    return Side(sourceIndex).LostCount();
}

void TFormMain::UpdateInputState() {
    SideNm->UpdateState();
    SidePc->UpdateState();
}

void TFormMain::MidiInput1MidiInput() {
    if (!Destroying)
        TakeInputEvent(1);
}

void TFormMain::MidiInput2MidiInput() {
    if (!Destroying)
        TakeInputEvent(0);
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

void TFormMain::TakeInputEvent(std::uint8_t sourceIndex) {
    // One wake-up takes what is queued, for a few milliseconds at most: the input announces itself
    // again while events remain, so the window's other work gets its turn in between. Events are
    // taken one at a time, each guarded on its own: an error box opened by one (its event loop may
    // take further events) leaves none of them held here, out of their order.
    constexpr auto kSlice = std::chrono::milliseconds(8);
    const auto until = std::chrono::steady_clock::now() + kSlice;
    TInputSide &side = Side(sourceIndex);
    // The log records of this wake-up go out in one write at its end.
    LogFile.BeginBatch();
    const auto writeLog = qScopeGuard([this] { LogFile.EndBatch(); });
    for (int n = 0; !Destroying; ++n) {
        if (!side.TakeNextEvent(Taken))
            break;
        Guarded([&] {
            // The History and the capture get every event as taken; the filters only shape the rows.
            History->TakeLive(sourceIndex, side.Parts.Input->StartedAtNs(), Taken);
            if (Recorder->Recording())
                Recorder->Record(sourceIndex, side.Parts.Input->StartedAtNs(), Taken);
            AddMessage(sourceIndex, Taken);
        });
        if ((n & 15) == 15 && std::chrono::steady_clock::now() >= until)
            break;
    }
    // Once a wake-up, not once an event: in an overload the count grows between any two events,
    // and the label is only painted after the wake-up anyway.
    if (!Destroying)
        side.CheckLoss();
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
    DescribeMessage(sourceIndex, event, Texts); // the sheets follow every message, hidden or not
    // A slot whose button is down is hidden like a kind the Filter box hides.
    if (const int slot = ShownSlot(event, Texts.Meaning); slot >= 0 && FilterSetContains(SlotFilter, slot))
        return;
    AddRow();
}

// A message of an opened file that the interpreter cannot read is a row of its own: a noisy file
// then shows all it holds, and its opener reports them once at the end.
bool TFormMain::AddOpenedMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    History->TakeOpened(sourceIndex, event);
    try {
        AddMessage(sourceIndex, event);
        return true;
    } catch (const ERangeError &) {
    }
    // DescribeMessage has set the source and the size; the hex is the body's, as for any row.
    const std::size_t count = std::min<std::size_t>(event.SysexByteCount, event.SysexBytes.size());
    Texts.Meaning = "range error";
    Texts.Hex.clear();
    if (count >= 3)
        AppendHexDump(Texts.Hex, event.SysexBytes.data() + 2, count - 3);
    AddRow();
    return false;
}

void TFormMain::AddRow() {
    if (Texts.Meaning.empty())
        return;
    if (Rows->CurrentRow == Rows->SelectedRow && !MagnifierFromHistory)
        ShowInMagnifier(Q(Texts.Source), Q(Texts.Size), Q(Texts.Meaning), Q(Texts.Hex));
    if (Logging && !LogFile.FileName().isEmpty())
        LogFile.WriteRecordOrReport(Texts.Source, Texts.Meaning);
    Rows->AddRow(Texts);
    if (GridRowsSession_ != History->SessionNumber()) {
        GridRowsSession_ = History->SessionNumber();
        GridRowsOfSession_ = 0;
    }
    ++GridRowsOfSession_;
}

void TFormMain::SetupGrids() {
    Rows->SetupGrids();
}

void TFormMain::ClearGrids() {
    Rows->ClearGrids();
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
    LayOutHiddenPages();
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
            PlaceFilterBox();
    }
    // The window sees keys before the focused control and leaves them to it: each key press is
    // looked at once, where it is first delivered (the focus widget, or the window itself).
    // A key that opened a dialog (F12, F11) may find the focus elsewhere when it goes on to the
    // parents of the control that ignored it: the same press is never looked at twice.
    if (event->type() == QEvent::KeyRelease)
        KeyLookedAt = nullptr;
    if (event->type() == QEvent::KeyPress && !Destroying && watched->isWidgetType() && event != KeyLookedAt) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        const bool first = (focus && focus->window() == this) ? w == focus : w == this;
        if (first && w->window() == this) {
            KeyLookedAt = event;
            auto *key = static_cast<QKeyEvent *>(event);
            Guarded([&] { FormKeyDown(key->key(), key->modifiers()); });
        }
    }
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
    QString chosen;
    if (AskLogFileName) {
        chosen = AskLogFileName(LogFileName());
    } else {
        QFileDialog dialog(this, QStringLiteral("select a logfile"),
                           LogFileName().isEmpty() ? UserFilesFolder() : LogFileName(),
                           QStringLiteral("Log files (*.txt);;All files (*.*)"));
        dialog.setObjectName(QStringLiteral("OpenDialogLogFile"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!LogFileName().isEmpty())
            dialog.selectFile(LogFileName());
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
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
// Magnifier and notepad; the selected row is the grids'

void TFormMain::ShowInMagnifier(const QString &source, const QString &size, const QString &meaning,
                                const QString &hex) {
    Magnifier->ShowInMagnifier(source, size, meaning, hex);
}

void TFormMain::SelectPreviousRow() {
    Rows->SelectPreviousRow();
}
void TFormMain::SelectNextRow() {
    Rows->SelectNextRow();
}
void TFormMain::StringGridSelectCell(int row) {
    Rows->StringGridSelectCell(row);
}

void TFormMain::BitBtnCopyMagToNotePadClick() {
    Magnifier->CopyMagToNotePad();
}
void TFormMain::SpeedButtonCopyEditToNotePadClick() {
    Magnifier->CopyEditToNotePad();
}
void TFormMain::SpeedButtonCopyMemoToNotePadClick() {
    Magnifier->CopyMemoToNotePad();
}
void TFormMain::SpeedButtonSaveNotepadClick() {
    Magnifier->SaveNotepad();
}

// ---------------------------------------------------------------------------------------------
// Captures

void TFormMain::RecordCaptureClick() {
    if (Recorder->Recording()) {
        SetRecording(false);
        return;
    }
    RecordCapture1->setChecked(false); // checked only once recording runs
    QString chosen;
    if (AskCaptureFileName) {
        chosen = AskCaptureFileName(Recorder->CaptureFileName);
    } else {
        QFileDialog dialog(this, QStringLiteral("Record capture"), Recorder->CaptureFileName,
                           QStringLiteral("Standard MIDI files (*.mid);;All files (*)"));
        dialog.setObjectName(QStringLiteral("SaveDialogCapture"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("mid"));
        if (!Recorder->CaptureFileName.isEmpty())
            dialog.selectFile(Recorder->CaptureFileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty())
        return; // cancelled
    Recorder->Choose(chosen);
    SetRecording(true);
}

void TFormMain::SetRecording(bool value) {
    // The menu entry shows what the recorder does, also when a step raised.
    const auto look = qScopeGuard([this] {
        RecordCapture1->setChecked(Recorder->Recording());
        RecordCapture1->setToolTip(Recorder->Recording()
                                       ? QStringLiteral("Recording into %1").arg(Recorder->RecordingFileName)
                                       : QString());
    });
    const bool was = Recorder->Recording();
    try {
        Recorder->SetRecording(value);
    } catch (...) {
        if (Recorder->Recording() != was)
            Guarded([this] { SaveRecordingState(); });
        throw;
    }
    if (Recorder->Recording() != was)
        SaveRecordingState();
}

// Written as recording starts and stops, not only at a clean exit: after a crash the next start
// knows which file was being written and whether to resume.
void TFormMain::SaveRecordingState() {
    if (Closed)
        return; // the close saved the settings as they were before it stopped recording
    TIniFile ini(IniFileName);
    TMonitorSettings::SaveRecording(ini, Recorder->CaptureFileName, Recorder->Recording(),
                                    Recorder->UnfinishedCaptures);
    ini.UpdateFile();
}

void TFormMain::OpenCaptureClick() {
    QString chosen;
    if (AskOpenCaptureName) {
        chosen = AskOpenCaptureName();
    } else {
        chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Open capture"), QFileInfo(Recorder->CaptureFileName).path(),
            QStringLiteral("Captures (*.mid *.midi *.syx *.txt *.hex);;All files (*)"));
    }
    if (!chosen.isEmpty())
        OpenCapture(chosen);
}

void TFormMain::OpenCapture(const QString &path) {
    // A capture is a session of its own in the History: what it holds goes, once the user agrees.
    if (History->Store.Count() > 0 &&
        !HistoryWindow->Ask(
            QStringLiteral("Open the capture \"%1\"?\n\nIt starts a new session in the History, "
                           "which drops the %L2 messages it holds now.")
                .arg(QFileInfo(path).fileName())
                .arg(History->Store.Count())))
        return;
    Opener->Open(path);
    History->StartCaptureSession(path);
    HistoryWindow->SessionStarted();
}
void TFormMain::CancelOpenCapture() {
    Opener->Cancel();
}
bool TFormMain::OpeningCapture() const {
    return Opener->Opening();
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFormMain::LoadSettings() {
    // What the file does not say stays as it is.
    TMonitorSettings s;
    s.Place = {x(), y(), width(), height()};
    s.MidiIn1 = Input1Setting;
    s.MidiIn2 = Input2Setting;
    s.Logfile = LogFileName();
    s.CaptureFile = Recorder->CaptureFileName;
    s.MsgFilter = MessageFilter;
    s.ChFilter = SlotFilter;
    s.HistoryLimitMiB = static_cast<std::uint32_t>(History->Store.LimitBytes() >> 20);
    s.Load(TIniFile(IniFileName));
    History->Store.SetLimitBytes(std::uint64_t{s.HistoryLimitMiB} << 20);

    Input1Setting = s.MidiIn1;
    Input2Setting = s.MidiIn2;
    RunningAtStart = s.Running;
    Recorder->Restore(s.CaptureFile, s.Recording, s.UnfinishedCaptures);
    MessageFilter = s.MsgFilter;
    for (QCheckBox *box : GroupBoxFilter->findChildren<QCheckBox *>()) {
        const unsigned tag = box->property("Tag").toUInt();
        const bool checked = tag <= 255 && MessageFilterContains(tag);
        if (box->isChecked() != checked) {
            box->setChecked(checked);
            OnMsgFilterClick(box);
        }
    }
    SlotFilter = s.ChFilter;
    for (QToolButton *b : SpeedButtonSlots) {
        const unsigned tag = b->property("Tag").toUInt();
        b->setChecked(tag <= 255 && FilterSetContains(SlotFilter, tag));
    }
    TWindowPlace place = ClampWindowGeometry(s.Place, ScreenSize());
    // Taken at another scale factor, the place may reach past the screen it lands on now.
    if (s.ScalePercent > 0 && s.ScalePercent != TSettingsKeeper::ScalePercentOf(this)) {
        const QScreen *on = QGuiApplication::screenAt({place.Left, place.Top});
        if (!on)
            on = screen() ? screen() : QGuiApplication::primaryScreen();
        if (on)
            place = FitOnScreen(place, on->availableGeometry(), minimumSize());
    }
    move(place.Left, place.Top);
    resize(place.Width, place.Height);
    // Shown once the window runs: the start goes on.
    if (const QString why = LogFile.ChooseAtStart(s.Logfile); !why.isEmpty())
        ReportUnhandledErrorLater(why);
}

void TFormMain::SaveSettings() {
    TMonitorSettings s;
    s.Place = {x(), y(), width(), height()};
    s.ScalePercent = TSettingsKeeper::ScalePercentOf(this);
    s.MidiIn1 = Input1Name();
    s.MidiIn2 = Input2Name();
    s.Logfile = LogFileName();
    s.Running = Running;
    s.CaptureFile = Recorder->CaptureFileName;
    s.Recording = Recorder->Recording();
    s.UnfinishedCaptures = Recorder->UnfinishedCaptures;
    s.MsgFilter = MessageFilter;
    s.ChFilter = SlotFilter;
    s.HistoryLimitMiB = static_cast<std::uint32_t>(History->Store.LimitBytes() >> 20);
    TIniFile ini(IniFileName);
    s.Save(ini, !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)));
    ini.UpdateFile();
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
    Swallow([this] {
        SetInput1Name(MidiDialog->ChosenInput1());
        if (!Input1Open())
            SetInput1Open(!Input1Name().isEmpty());
    });
    Swallow([this] {
        SetInput2Name(MidiDialog->ChosenInput2());
        if (!Input2Open())
            SetInput2Open(!Input2Name().isEmpty());
    });
    Keeper->SaveInputs(Input1Name(), Input2Name());
}

void TFormMain::HistoryClick() {
    HistoryWindow->show();
    HistoryWindow->raise();
    HistoryWindow->activateWindow();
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
