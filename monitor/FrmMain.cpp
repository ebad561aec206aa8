// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmMain.h"

#include "CaptureFeeder.h"
#include "ErrorReport.h"
#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "IniFile.h"
#include "Indicator.h"
#include "MidiInput.h"
#include "RingModel.h"
#include "SheetHandlers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QScopeGuard>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString IniFileName;

namespace {

constexpr int kDefaultRowHeight = 14;
constexpr int kMinGridRowCount = 3; // a header, one message and the empty row before the next
constexpr int kCopyButtonWidth = 20; // the "C" at the right end of each ruler
const char *const kSection = "Settings";

// "Courier New" 8 pt where it exists, otherwise the system's fixed-pitch font at that size.
QFont MonospacedFont() {
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    if (!QFontInfo(f).fixedPitch()) {
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSize(8);
    }
    return f;
}

QString Q(const std::string &s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::runtime_error IoError(const QString &text) { return std::runtime_error(text.toStdString()); }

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
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The magnifier's memo: its hex text breaks only between bytes, and no line reaches further right
// than the ruler above it, which ends where its "C" button begins.
class TMagnifierMemo : public QPlainTextEdit {
public:
    explicit TMagnifierMemo(int rulerGap) {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WordWrap); // the blank after each byte is the only break
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ensurePolished();
        // The text ends where the ruler does; the vertical bar covers part of that gap.
        setViewportMargins(0, 0, std::max(0, rulerGap - verticalScrollBar()->sizeHint().width()), 0);
    }
};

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
    connect(MidiInput1, &TMidiInput::OnMidiInput, this, [this] { Guarded([this] { MidiInput1MidiInput(); }); });
    connect(MidiInput2, &TMidiInput::OnMidiInput, this, [this] { Guarded([this] { MidiInput2MidiInput(); }); });
    ScreenSize = [this] {
        const QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
        return s ? s->size() : QSize(1024, 768);
    };
    BuildWindow();
    // The window description's place and size; the settings may change them.
    move(2, 109);
    resize(628, 429);
    PageControlMain->setCurrentIndex(PageSlotD);
    qApp->installEventFilter(this);
    FormCreate();
}

TFormMain::~TFormMain() {
    Destroying = true;
    CloseLogFile();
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
// Building the window

void TFormMain::BuildWindow() {
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    Openlogfile1 = file->addAction(QStringLiteral("&Open logfile ..."));
    file->addSeparator();
    RecordCapture1 = file->addAction(QStringLiteral("&Record capture..."));
    RecordCapture1->setCheckable(true);
    OpenCapture1 = file->addAction(QStringLiteral("Open &capture..."));
    connect(RecordCapture1, &QAction::triggered, this, [this] { Guarded([this] { RecordCaptureClick(); }); });
    connect(OpenCapture1, &QAction::triggered, this, [this] { Guarded([this] { OpenCaptureClick(); }); });
    TimerCaptureFlush = new QTimer(this);
    TimerCaptureFlush->setInterval(500);
    connect(TimerCaptureFlush, &QTimer::timeout, this, [this] { FlushCapture(); });
    TimerFeedCapture = new QTimer(this);
    TimerFeedCapture->setInterval(0);
    connect(TimerFeedCapture, &QTimer::timeout, this, [this] { Guarded([this] { FeedCaptureSlice(); }); });
    file->addSeparator();
    Exit1 = file->addAction(QStringLiteral("E&xit"));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    QMenu *options = menuBar()->addMenu(QStringLiteral("&Options"));
    Midi1 = options->addAction(QStringLiteral("&Midi..."));
    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    About1 = help->addAction(QStringLiteral("&About..."));
    connect(Openlogfile1, &QAction::triggered, this, [this] { Guarded([this] { ChooseLogFile(); }); });
    connect(Exit1, &QAction::triggered, this, &QWidget::close);
    connect(Midi1, &QAction::triggered, this, [this] { Guarded([this] { Midi1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] {
        if (ShowAbout)
            Guarded(ShowAbout);
    });

    auto *central = new QWidget(this);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    TopStrip = BuildTopStrip();
    v->addWidget(TopStrip);

    PageControlMain = new QTabWidget(central);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    v->addWidget(PageControlMain, 1);
    PageArea = PageControlMain->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);

    const QFont mono = MonospacedFont();
    RawModel = new TRingModel(this);
    InterpretedModel = new TRingModel(this);
    StringGridRaw = new QTableView;
    StringGridRaw->setObjectName(QStringLiteral("StringGridRaw"));
    StringGridInterpreted = new QTableView;
    StringGridInterpreted->setObjectName(QStringLiteral("StringGridInterpreted"));
    for (auto [grid, model] : {std::pair{StringGridRaw, RawModel}, std::pair{StringGridInterpreted, InterpretedModel}}) {
        grid->setModel(model);
        grid->setFont(mono);
        grid->horizontalHeader()->setFont(mono);
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid->verticalHeader()->setMinimumSectionSize(kDefaultRowHeight);
        grid->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        grid->horizontalHeader()->setStretchLastSection(false);
        grid->horizontalHeader()->setHighlightSections(false);
        grid->horizontalHeader()->setMinimumSectionSize(8);
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setShowGrid(true);
        grid->setWordWrap(false);
        grid->setTextElideMode(Qt::ElideNone);
        grid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        // The ring always holds more rows than fit: with the bar always there the client width
        // is known before the grid is shown.
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grid->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Cells and the ruler header start their text at the same place, so each ruler entry
        // stands above its byte.
        grid->setStyleSheet(QStringLiteral("QTableView::item { padding: 0px 2px; border: 0px; }"
                                           "QHeaderView::section { padding: 0px 2px; }"));
        connect(grid, &QTableView::doubleClicked, this, [this] { ToggleRawInterpreted(); });
        connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) {
                    if (current.isValid())
                        Guarded([&] { StringGridSelectCell(current.row() + 1); });
                });
    }
    connect(StringGridInterpreted->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (StringGridInterpreted->isVisible())
            ScrollGridsTo(value + 1);
    });

    // A grid on a hidden page has no valid scroll range; it takes the shared top row when shown.
    connect(PageControlMain, &QTabWidget::currentChanged, this, [this](int page) {
        if (page == PageMagnifier)
            ApplyMagnifierTexts();
        QTimer::singleShot(0, this, [this] {
            if (!Destroying)
                ScrollGridsTo(TopRow);
        });
    });
    PageControlMain->addTab(StringGridRaw, QStringLiteral("Raw data"));
    PageControlMain->addTab(StringGridInterpreted, QStringLiteral("Interpreted"));
    PageControlMain->addTab(BuildMagnifierPage(), QStringLiteral("Magnifier"));

    auto *synthPage = new QWidget;
    synthPage->setObjectName(QStringLiteral("TabSheetSynthSettings"));
    FrameSynthSettings = new TFrameSynthSettings(synthPage);
    FrameSynthSettings->setObjectName(QStringLiteral("FrameSynthSettings"));
    FrameSynthSettings->move(8, 8);
    PageControlMain->addTab(synthPage, QStringLiteral("Synth"));
    for (int slot = 0; slot < 4; ++slot) {
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(0, 0, 0, 0);
        FramePatchSettings[slot] = new TFramePatchSettings(page);
        FramePatchSettings[slot]->setObjectName(QStringLiteral("FramePatchSettings%1").arg(QChar('A' + slot)));
        l->addWidget(FramePatchSettings[slot]);
        PageControlMain->addTab(page, QStringLiteral("Slot %1").arg(QChar('A' + slot)));
    }
    setCentralWidget(central);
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
    SpeedButtonCls = MakeButton(strip, QStringLiteral("Clear"), false);
    SpeedButtonCls->setObjectName(QStringLiteral("SpeedButtonCls"));
    SpeedButtonCls->setGeometry(104, 4, 80, 26);
    SpeedButtonToggleViews = MakeButton(strip, QStringLiteral("Toggle [F9]"), false);
    SpeedButtonToggleViews->setObjectName(QStringLiteral("SpeedButtonToggleViews"));
    SpeedButtonToggleViews->setGeometry(104, 34, 80, 26);
    connect(SpeedButtonStartStop, &QToolButton::clicked, this, [this] { Guarded([this] { SetRunning(!Running); }); });
    connect(SpeedButtonLogging, &QToolButton::clicked, this,
            [this] { Guarded([this] { SetLogging(SpeedButtonLogging->isChecked()); }); });
    connect(SpeedButtonCls, &QToolButton::clicked, this, [this] { Guarded([this] { SpeedButtonClsClick(); }); });
    connect(SpeedButtonToggleViews, &QToolButton::clicked, this, [this] { Guarded([this] { NextView(); }); });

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
    TimerInputCheck = new QTimer(this);
    TimerInputCheck->setInterval(1000);
    connect(TimerInputCheck, &QTimer::timeout, this, [this] { Guarded([this] { TimerInputCheckTimer(); }); });

    TimerNmLed = new QTimer(this);
    TimerPcLed = new QTimer(this);
    for (QTimer *t : {TimerNmLed, TimerPcLed}) {
        t->setInterval(250);
        t->setSingleShot(true);
    }
    connect(TimerNmLed, &QTimer::timeout, this, [this] { Guarded([this] { TimerNmLedTimer(); }); });
    TimerGridRepaint = new QTimer(this);
    TimerGridRepaint->setInterval(50);
    TimerGridRepaint->setSingleShot(true);
    connect(TimerGridRepaint, &QTimer::timeout, this, [this] { GridRepaintTimer(); });
    connect(TimerPcLed, &QTimer::timeout, this, [this] { Guarded([this] { TimerPcLedTimer(); }); });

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
        (*b.Box)->setFocusPolicy(Qt::NoFocus);
        (*b.Box)->setGeometry(b.X, b.X == 8 ? y : 16, 70, 19);
        if (b.X == 8)
            y += 20;
        QCheckBox *box = *b.Box;
        connect(box, &QCheckBox::clicked, this, [this, box] { Guarded([this, box] { OnMsgFilterClick(box); }); });
    }
    GroupBox1 = new QGroupBox(QStringLiteral("Channel filter"), GroupBoxFilter);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(160, 10, 128, 44);
    for (int i = 0; i < 4; ++i) {
        QToolButton *b = MakeButton(GroupBox1, QString(QChar('A' + i)), true);
        b->setObjectName(QStringLiteral("SpeedButton%1").arg(QChar('A' + i)));
        b->setProperty("Tag", i);
        b->setGeometry(8 + i * 29, 17, 25, 21);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, Qt::blue);
        b->setPalette(p);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        SpeedButtonSlots[i] = b;
        connect(b, &QToolButton::clicked, this, [this, b] { Guarded([this, b] { OnChannelFilterClick(b); }); });
    }
    return strip;
}

QWidget *TFormMain::BuildMagnifierPage() {
    const QFont mono = MonospacedFont();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheetMagnifier"));
    page->setFont(mono);
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, page);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    pageLayout->addWidget(Splitter1);

    auto *mag = new QWidget;
    auto *m = new QVBoxLayout(mag);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(0);

    PanelMagInterpreted = new QWidget;
    auto *top = new QHBoxLayout(PanelMagInterpreted);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    EditMagInterpreted = new QLineEdit;
    EditMagInterpreted->setObjectName(QStringLiteral("EditMagInterpreted"));
    EditMagInterpreted->setFrame(false);
    top->addWidget(EditMagInterpreted, 1);
    SpinButtonUpDown = new QWidget;
    SpinButtonUpDown->setObjectName(QStringLiteral("SpinButtonUpDown"));
    auto *spin = new QVBoxLayout(SpinButtonUpDown);
    spin->setContentsMargins(0, 0, 0, 0);
    spin->setSpacing(0);
    SpinButtonUp = new QToolButton;
    SpinButtonUp->setArrowType(Qt::UpArrow);
    SpinButtonDown = new QToolButton;
    SpinButtonDown->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {SpinButtonUp, SpinButtonDown}) {
        b->setFixedSize(20, 11);
        b->setFocusPolicy(Qt::NoFocus);
        spin->addWidget(b);
    }
    SpinButtonUpDown->setFixedWidth(20);
    connect(SpinButtonUp, &QToolButton::clicked, this, [this] { Guarded([this] { SelectPreviousRow(); }); });
    connect(SpinButtonDown, &QToolButton::clicked, this, [this] { Guarded([this] { SelectNextRow(); }); });
    top->addWidget(SpinButtonUpDown);
    m->addWidget(PanelMagInterpreted);

    // A ruler line with its "C" button at the right end.
    auto rulerPanel = [&](QLabel *&ruler, QToolButton *&copy, const char *name, const char *buttonName) {
        auto *panel = new QWidget;
        auto *h = new QHBoxLayout(panel);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        ruler = new QLabel; // its ruler comes with FormCreate
        ruler->setObjectName(QString::fromLatin1(name));
        ruler->setFont(mono);
        ruler->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        ruler->setMinimumWidth(1);
        ruler->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        h->addWidget(ruler, 1);
        copy = new QToolButton;
        copy->setObjectName(QString::fromLatin1(buttonName));
        copy->setText(QStringLiteral("C"));
        copy->setFixedSize(kCopyButtonWidth, 16);
        copy->setFocusPolicy(Qt::NoFocus);
        h->addWidget(copy);
        return panel;
    };
    m->addWidget(rulerPanel(PanelRuler2, SpeedButtonCopyEditToNotePad, "PanelRuler2", "SpeedButtonCopyEditToNotePad"));
    MemoMagnifier = new TMagnifierMemo(kCopyButtonWidth);
    MemoMagnifier->setObjectName(QStringLiteral("MemoMagnifier"));
    MemoMagnifier->setFont(mono);
    MemoMagnifier->setReadOnly(true);
    MemoMagnifier->setFrameShape(QFrame::NoFrame);
    MemoMagnifier->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoMagnifier->document()->setDocumentMargin(0);
    m->addWidget(MemoMagnifier, 1);
    m->addWidget(rulerPanel(PanelRuler1, SpeedButtonCopyMemoToNotePad, "PanelRuler1", "SpeedButtonCopyMemoToNotePad"));
    connect(SpeedButtonCopyEditToNotePad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonCopyEditToNotePadClick(); }); });
    connect(SpeedButtonCopyMemoToNotePad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonCopyMemoToNotePadClick(); }); });
    Splitter1->addWidget(mag);

    auto *notes = new QWidget;
    auto *n = new QVBoxLayout(notes);
    n->setContentsMargins(0, 0, 0, 0);
    n->setSpacing(0);
    MemoNotepad = new QPlainTextEdit;
    MemoNotepad->setObjectName(QStringLiteral("MemoNotepad"));
    MemoNotepad->setFrameShape(QFrame::NoFrame);
    MemoNotepad->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    n->addWidget(MemoNotepad, 1);
    auto *cmd = new QWidget;
    cmd->setObjectName(QStringLiteral("PanelMagCmd"));
    auto *c = new QHBoxLayout(cmd);
    c->setContentsMargins(2, 2, 2, 2);
    SpeedButtonSaveNotepad = new QToolButton;
    SpeedButtonSaveNotepad->setObjectName(QStringLiteral("SpeedButtonSaveNotepad"));
    SpeedButtonSaveNotepad->setText(QStringLiteral("Save notepad"));
    SpeedButtonSaveNotepad->setFocusPolicy(Qt::NoFocus);
    BitBtnCopyMagToNotePad = new QPushButton(QStringLiteral("Copy mag. to notepad"));
    BitBtnCopyMagToNotePad->setObjectName(QStringLiteral("BitBtnCopyMagToNotePad"));
    BitBtnCopyMagToNotePad->setFocusPolicy(Qt::NoFocus);
    c->addWidget(SpeedButtonSaveNotepad);
    c->addWidget(BitBtnCopyMagToNotePad);
    c->addStretch(1);
    n->addWidget(cmd);
    connect(SpeedButtonSaveNotepad, &QToolButton::clicked, this,
            [this] { Guarded([this] { SpeedButtonSaveNotepadClick(); }); });
    connect(BitBtnCopyMagToNotePad, &QPushButton::clicked, this,
            [this] { Guarded([this] { BitBtnCopyMagToNotePadClick(); }); });
    Splitter1->addWidget(notes);
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    return page;
}

void TFormMain::PlaceFilterBox() {
    if (TopStrip && GroupBoxFilter)
        GroupBoxFilter->move(std::max(222, TopStrip->width() - GroupBoxFilter->width() - 4), 2);
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

void TFormMain::FormCreate() {
    SetupGrids();
    PanelRuler1->setText(MakeRuler());
    PanelRuler2->setText(MakeRuler());
    Input1Name.clear();
    Input2Name.clear();
    Input1Setting.clear();
    Input2Setting.clear();
    RunningAtStart = false;
    Running = true;
    SetRunning(false);
    Logging = true;
    SetLogging(false);
    try {
        LoadSettings();
    } catch (...) {
        // The window still opens, stopped, with nothing chosen and nothing registered.
        ReportCurrentException();
        return;
    }
    Guarded([this] { SetInput1Name(Input1Setting); });
    Guarded([this] { SetInput2Name(Input2Setting); });
    OnSynthSettings = [this](auto... a) { HandleSynthSettings(a...); };
    OnPatchSettings = [this](auto... a) { HandlePatchSettings(a...); };
    OnVoiceCounts = [this](auto... a) { HandleVoiceCounts(a...); };
    OnParamChange = [this](auto... a) { HandleParamChange(a...); };
    PageControlMain->setCurrentIndex(PageInterpreted);
    Guarded([this] { SetRecording(RecordingAtStart); });
    Guarded([this] { SetRunning(RunningAtStart); });
}

void TFormMain::FormClose() {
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
// Inputs and capture

// The two inputs work alike; these take the input and its fields.
void TFormMain::SetInputOpen(TMidiInput *input, bool &open, bool flag) {
    if (flag == open)
        return;
    if (flag) {
        input->OpenInput();
        input->StartInput();
        open = true;
        return;
    }
    try {
        input->StopInput();
    } catch (...) {
        input->CloseInput();
        open = false;
        throw;
    }
    input->CloseInput();
    open = false;
}

void TFormMain::SetInputName(TMidiInput *input, bool &open, QString &currentName, const QString &name) {
    try {
        const bool wasOpen = open;
        if (wasOpen)
            SetInputOpen(input, open, false);
        input->SetProductName(name.toStdString());
        if (wasOpen)
            SetInputOpen(input, open, true);
        currentName = name;
    } catch (...) {
        // Choosing a device is quiet: the old name stays and the input stays closed.
    }
}

// The lamp labels follow every change of an input, also one that raised.
void TFormMain::SetInput1Open(bool flag) {
    const auto update = qScopeGuard([this] { UpdateInputState(); });
    SetInputOpen(MidiInput1, Input1Open, flag);
}
void TFormMain::SetInput2Open(bool flag) {
    const auto update = qScopeGuard([this] { UpdateInputState(); });
    SetInputOpen(MidiInput2, Input2Open, flag);
}
void TFormMain::SetInput1Name(const QString &name) {
    SetInputName(MidiInput1, Input1Open, Input1Name, name);
    UpdateInputState();
}
void TFormMain::SetInput2Name(const QString &name) {
    SetInputName(MidiInput2, Input2Open, Input2Name, name);
    UpdateInputState();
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
        SetInput1Open(!Input1Name.isEmpty());
        SetInput2Open(!Input2Name.isEmpty());
    }
    SpeedButtonStartStop->setText(SpeedButtonStartStop->toolTip() + QStringLiteral("  [F12]"));
}

void TFormMain::MidiInput1MidiInput() {
    if (!Destroying)
        TakeInputEvent(1);
}

void TFormMain::MidiInput2MidiInput() {
    if (!Destroying)
        TakeInputEvent(0);
}

void TFormMain::TakeInputEvent(std::uint8_t sourceIndex) {
    // One wake-up takes what is queued, for a few milliseconds at most: the input announces itself
    // again while events remain, so the window's other work gets its turn in between. Events are
    // taken one at a time, each guarded on its own: an error box opened by one (its event loop may
    // take further events) leaves none of them held here, out of their order.
    constexpr auto kSlice = std::chrono::milliseconds(8);
    const auto until = std::chrono::steady_clock::now() + kSlice;
    TMidiInput *input = InputOf(sourceIndex);
    LogBatching = true;
    const auto writeLog = qScopeGuard([this] {
        LogBatching = false;
        FlushLogBatch();
    });
    for (int n = 0; !Destroying && input->TakeNextEvent(Taken); ++n) {
        Guarded([&] {
            // The capture gets every event as taken; the filters only shape the rows.
            if (Capture)
                RecordEvent(sourceIndex, Taken);
            CheckLoss(sourceIndex);
            AddMessage(sourceIndex, Taken);
        });
        if ((n & 15) == 15 && std::chrono::steady_clock::now() >= until)
            break;
    }
}

namespace {
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr auto kLedTime = std::chrono::milliseconds(250);

// A lamp stays lit until 250 ms after the last event of its side. Restarting its timer for every
// event of a flood costs more than the rest of the lamp: the timer is started by the first event
// and, when it fires, waits out what is left of the 250 ms since the last one.
void FlashLed(QTimer *timer, TIndicator *led, std::chrono::steady_clock::time_point &last) {
    last = std::chrono::steady_clock::now();
    if (!timer->isActive())
        timer->start(static_cast<int>(kLedTime.count()));
    led->SetActive(true);
}

void LedTimer(QTimer *timer, TIndicator *led, std::chrono::steady_clock::time_point last) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(kLedTime - (std::chrono::steady_clock::now() - last));
    if (left.count() > 0) {
        timer->start(static_cast<int>(left.count()));
        return;
    }
    led->SetActive(false);
    timer->stop();
}
} // namespace

void TFormMain::FlashNmLed() { FlashLed(TimerNmLed, IndicatorNm, LastNmFlash); }

void TFormMain::FlashPcLed() { FlashLed(TimerPcLed, IndicatorPc, LastPcFlash); }

void TFormMain::TimerNmLedTimer() {
    if (Destroying)
        return;
    LedTimer(TimerNmLed, IndicatorNm, LastNmFlash);
}

void TFormMain::TimerPcLedTimer() {
    if (Destroying)
        return;
    LedTimer(TimerPcLed, IndicatorPc, LastPcFlash);
}

// ---------------------------------------------------------------------------------------------
// Input state and losses

void TFormMain::CheckLoss(std::uint8_t sourceIndex) {
    TLoss &loss = Lost[sourceIndex & 1];
    const std::size_t dropped = InputOf(sourceIndex)->DroppedCount();
    if (dropped < loss.Seen)
        loss.Seen = 0; // the input was opened anew and counts from zero
    if (dropped == loss.Seen)
        return;
    const qint64 now = SteadyMs();
    // A loss begins after a second without one; the debug log notes each beginning.
    const bool begins = loss.Shown == 0 || loss.LastGrowthMs < 0 || now - loss.LastGrowthMs > 1000;
    loss.Shown += dropped - loss.Seen;
    loss.Seen = dropped;
    loss.LastGrowthMs = now;
    if (begins && DebugLogLine) {
        const QString line = QStringLiteral("%1 input: events lost, %2 so far")
                                 .arg(sourceIndex == 1 ? QStringLiteral("nm") : QStringLiteral("pc"))
                                 .arg(loss.Shown);
        Swallow([&] { DebugLogLine(line); }); // the debug log is a trace; it never stops the capture
    }
    // Only the loss label: asking the MIDI system whether the device is still there would put that
    // work on every message of an overload.
    UpdateLossLabel(sourceIndex);
}

void TFormMain::UpdateLossLabel(std::uint8_t sourceIndex) {
    if (Destroying)
        return;
    QLabel *lost = sourceIndex == 1 ? LabelNmLost : LabelPcLost;
    const std::size_t count = Lost[sourceIndex & 1].Shown;
    if (count == 0) {
        lost->hide();
        return;
    }
    lost->setText(QStringLiteral("lost %1").arg(count));
    lost->adjustSize();
    lost->setToolTip(QStringLiteral("%1 events of the %2 input were dropped: they came faster than the "
                                    "window could take them and the input's queue of %3 MiB "
                                    "was full. Clear resets the count.")
                         .arg(count)
                         .arg(sourceIndex == 1 ? QStringLiteral("nm") : QStringLiteral("pc"))
                         .arg(TMidiInput::QueueLimitBytes >> 20));
    lost->show();
}

void TFormMain::TimerInputCheckTimer() {
    if (Destroying)
        return;
    // Opening again costs the systems a client each time, so it is tried every third tick; a
    // device that went away is noticed at the next one.
    const bool retry = ++InputChecks % 3 == 1;
    for (std::uint8_t source : {std::uint8_t(1), std::uint8_t(0)}) {
        TMidiInput *input = InputOf(source);
        if ((source == 1 ? Input1Open : Input2Open) && input->IsUnavailable() && retry)
            input->Reopen();
        CheckLoss(source);
    }
    UpdateInputState();
}

void TFormMain::UpdateInputState() {
    if (Destroying)
        return;
    bool anyWanted = false;
    for (std::uint8_t source : {std::uint8_t(1), std::uint8_t(0)}) {
        const TMidiInput *input = InputOf(source);
        const bool open = source == 1 ? Input1Open : Input2Open;
        const QString side = source == 1 ? QStringLiteral("nm") : QStringLiteral("pc");
        const QString name = source == 1 ? Input1Name : Input2Name;
        QLabel *label = source == 1 ? LabelNm : LabelPc;
        const bool unavailable = open && input->IsUnavailable();
        anyWanted = anyWanted || open;
        const QString text = unavailable ? side + QStringLiteral(" not available") : side;
        if (label->text() != text) {
            label->setText(text);
            label->adjustSize();
        }
        QString tip;
        if (name.isEmpty())
            tip = QStringLiteral("%1 input: no device chosen").arg(side);
        else if (unavailable)
            tip = QStringLiteral("%1 input \"%2\" is not available: the device cannot be opened or went "
                                 "away. Korvane opens it again as soon as it is back.")
                      .arg(side, name);
        else
            tip = QStringLiteral("%1 input: %2").arg(side, name);
        label->setToolTip(tip);
        UpdateLossLabel(source);
    }
    if (anyWanted && !TimerInputCheck->isActive())
        TimerInputCheck->start();
    else if (!anyWanted)
        TimerInputCheck->stop();
}

// ---------------------------------------------------------------------------------------------
// Captures

namespace {
// Resuming a recording at start must not overwrite the capture of the last run: a file that
// exists with content gives way to "name-2.mid", "name-3.mid", ...
QString FreshCaptureName(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return path;
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}
} // namespace

void TFormMain::RecordCaptureClick() {
    if (Recording) {
        SetRecording(false);
        return;
    }
    RecordCapture1->setChecked(false); // checked only once recording runs
    QString chosen;
    if (AskCaptureFileName) {
        chosen = AskCaptureFileName(CaptureFileName);
    } else {
        QFileDialog dialog(this, QStringLiteral("Record capture"), CaptureFileName,
                           QStringLiteral("Standard MIDI files (*.mid);;All files (*)"));
        dialog.setObjectName(QStringLiteral("SaveDialogCapture"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("mid"));
        if (!CaptureFileName.isEmpty())
            dialog.selectFile(CaptureFileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty())
        return; // cancelled
    CaptureFileName = chosen;
    RecordingFileName = chosen; // chosen in the dialog, which asked before overwriting
    SetRecording(true);
}

void TFormMain::SetRecording(bool value) {
    if (value == Recording)
        return;
    if (value) {
        if (RecordingFileName.isEmpty())
            RecordingFileName = CaptureFileName;
        auto writer = std::make_unique<TCaptureWriter>();
        try {
            writer->Open(RecordingFileName.toStdString());
        } catch (const std::exception &e) {
            RecordCapture1->setChecked(false);
            throw IoError(QStringLiteral("Cannot record the capture \"%1\": %2")
                              .arg(RecordingFileName, QString::fromLocal8Bit(e.what())));
        }
        Capture = std::move(writer);
        CaptureStartUs = SteadyNowNs() / 1000;
        CaptureErrorShown = false;
        Recording = true;
        TimerCaptureFlush->start();
    } else {
        Recording = false;
        TimerCaptureFlush->stop();
        std::unique_ptr<TCaptureWriter> writer = std::move(Capture);
        const QString name = RecordingFileName;
        RecordingFileName.clear();
        RecordCapture1->setChecked(false);
        RecordCapture1->setToolTip(QString());
        try {
            writer->Finish();
        } catch (const std::exception &e) {
            throw IoError(QStringLiteral("Cannot finish the capture \"%1\": %2")
                              .arg(name, QString::fromLocal8Bit(e.what())));
        }
        return;
    }
    RecordCapture1->setChecked(true);
    RecordCapture1->setToolTip(QStringLiteral("Recording into %1").arg(RecordingFileName));
}

void TFormMain::RecordEvent(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    // Both inputs on one clock: the event's time counts from its input's start. The writer puts the
    // two inputs' events in time order.
    const std::int64_t at = InputOf(sourceIndex)->StartedAtNs() / 1000 + static_cast<std::int64_t>(event.TimeStampUs);
    const std::int64_t sinceStart = std::max<std::int64_t>(at - CaptureStartUs, 0);
    try {
        Capture->AddUs(sourceIndex, static_cast<std::uint64_t>(sinceStart), event);
        CaptureErrorShown = false;
    } catch (...) {
        // The event stays pending in the writer; the failure is reported once, not per event.
        if (!CaptureErrorShown) {
            CaptureErrorShown = true;
            ReportCurrentException();
        }
    }
}

void TFormMain::FlushCapture() {
    if (!Capture || Destroying)
        return;
    try {
        // While events wait in a queue, the next taken may be older than what is held: only the
        // time of the newest event taken settles then.
        const bool idle = MidiInput1->QueuedCount() + MidiInput2->QueuedCount() == 0;
        const std::int64_t now = std::max<std::int64_t>(SteadyNowNs() / 1000 - CaptureStartUs, 0);
        Capture->FlushSettled(idle ? static_cast<std::uint64_t>(now) : 0);
        CaptureErrorShown = false;
    } catch (...) {
        if (!CaptureErrorShown) {
            CaptureErrorShown = true;
            ReportCurrentException();
        }
    }
}

void TFormMain::LoadCaptureSettings(const TIniFile &ini) {
    CaptureFileName = ini.ReadString(kSection, QStringLiteral("CaptureFile"), CaptureFileName);
    RecordingAtStart =
        ini.ReadInteger(kSection, QStringLiteral("Recording"), 0) != 0 && !CaptureFileName.isEmpty();
    if (RecordingAtStart)
        RecordingFileName = FreshCaptureName(CaptureFileName);
}

void TFormMain::SaveCaptureSettings(TIniFile &ini) const {
    ini.WriteString(kSection, QStringLiteral("CaptureFile"), CaptureFileName);
    ini.WriteInteger(kSection, QStringLiteral("Recording"), Recording ? 1 : 0);
}

void TFormMain::OpenCaptureClick() {
    QString chosen;
    if (AskOpenCaptureName) {
        chosen = AskOpenCaptureName();
    } else {
        chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Open capture"), QFileInfo(CaptureFileName).path(),
            QStringLiteral("Captures (*.mid *.midi *.syx *.txt *.hex);;All files (*)"));
    }
    if (!chosen.isEmpty())
        OpenCapture(chosen);
}

void TFormMain::OpenCapture(const QString &path) {
    if (Feeder)
        CancelOpenCapture();
    // Without a source of their own, raw bytes count as the synthesizer's, like korvane-decode.
    Feeder = std::make_unique<TCaptureFeeder>(path.toStdString(), 1);
    FeedingPath = path;
    OpenCapture1->setEnabled(false);
    ProgressOpenCapture =
        new QProgressDialog(QStringLiteral("Opening the capture %1 ...").arg(QFileInfo(path).fileName()),
                            QStringLiteral("Cancel"), 0, 1000, this);
    ProgressOpenCapture->setObjectName(QStringLiteral("ProgressOpenCapture"));
    ProgressOpenCapture->setWindowTitle(QStringLiteral("Open capture"));
    ProgressOpenCapture->setWindowModality(Qt::WindowModal);
    ProgressOpenCapture->setAutoClose(false);
    ProgressOpenCapture->setAutoReset(false);
    ProgressOpenCapture->setMinimumDuration(500); // small files open without a flash of a dialog
    ProgressOpenCapture->setValue(0);
    connect(ProgressOpenCapture, &QProgressDialog::canceled, this, [this] { CancelOpenCapture(); });
    TimerFeedCapture->start();
}

void TFormMain::FeedCaptureSlice() {
    if (!Feeder || Destroying)
        return;
    // Rows for a share of a frame, then the event loop runs: the window stays responsive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    std::vector<TCaptureEvent> batch;
    batch.reserve(256);
    bool more = true;
    do {
        batch.clear();
        more = Feeder->Take(batch, 256);
        for (TCaptureEvent &e : batch)
            AddMessage(static_cast<std::uint8_t>(e.SourceIndex), e.Event);
        if (batch.empty() && more) {
            std::this_thread::yield(); // the reader is behind; give it the processor
            break;
        }
    } while (more && std::chrono::steady_clock::now() < until);
    if (ProgressOpenCapture)
        ProgressOpenCapture->setValue(static_cast<int>(Feeder->Progress() * 1000));
    if (!more)
        EndOpenCapture();
}

void TFormMain::CancelOpenCapture() {
    if (!Feeder)
        return;
    Feeder.reset(); // cancels the reading: what was read stays shown, the rest is dropped
    EndOpenCapture();
}

void TFormMain::EndOpenCapture() {
    TimerFeedCapture->stop();
    const QString error = Feeder ? QString::fromLocal8Bit(Feeder->Error().c_str()) : QString();
    Feeder.reset();
    OpenCapture1->setEnabled(true);
    if (ProgressOpenCapture) {
        ProgressOpenCapture->disconnect(this);
        ProgressOpenCapture->close();
        ProgressOpenCapture->deleteLater();
        ProgressOpenCapture = nullptr;
    }
    if (!error.isEmpty())
        throw IoError(QStringLiteral("Cannot open the capture \"%1\": %2").arg(FeedingPath, error));
}

// ---------------------------------------------------------------------------------------------
// Rows

void TFormMain::AddMessage(std::uint8_t sourceIndex, const TMyMidiEvent &event) {
    if (sourceIndex == 1)
        FlashNmLed();
    else
        FlashPcLed();
    DescribeMessage(sourceIndex, event, Texts);
    if (Texts.Meaning.empty())
        return;
    const std::string source = Texts.Source;
    if (CurrentRow == SelectedRow)
        ShowInMagnifier(Q(source), Q(Texts.Size), Q(Texts.Meaning), Q(Texts.Hex));
    if (!LogFileName.isEmpty() && Logging)
        LogRecordOrReport(source, Texts.Meaning);
    // The row is written and the next one in the ring emptied, in both grids.
    const int next = (CurrentRow % (RawModel->GridRowCount() - 1)) + 1;
    InterpretedModel->SetRowAndClear(CurrentRow, source, Texts.Size, Texts.Meaning, next);
    RawModel->SetRowAndClear(CurrentRow, source, Texts.Size, Texts.Hex, next);
    CurrentRow = next;
    PaceGridRepaints();
}

QSize TFormMain::GridClientSize(QTableView *grid) const {
    // Qt lays out only the page on show, so a hidden grid's own size is stale. Every page fills
    // the one page area: the grid's client size is that area less its frame and its vertical bar.
    grid->ensurePolished();
    const QSize area = PageArea->contentsRect().size();
    const int frame = 2 * grid->frameWidth();
    return {area.width() - frame - grid->verticalScrollBar()->sizeHint().width(), area.height() - frame};
}

// A row shows at once; rows that follow within 50 ms are painted together when the 50 ms are
// over. Under a flood the grids show the newest rows 20 times a second instead of after every
// handful of messages: the same rows, a fraction of the painting.
void TFormMain::PaceGridRepaints() {
    if (!TimerGridRepaint->isActive()) {
        TimerGridRepaint->start();
        return;
    }
    if (GridRepaintsHeld)
        return;
    GridRepaintsHeld = true;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        grid->viewport()->setUpdatesEnabled(false);
}

void TFormMain::GridRepaintTimer() {
    if (Destroying || !GridRepaintsHeld)
        return;
    GridRepaintsHeld = false;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        grid->viewport()->setUpdatesEnabled(true); // repaints the whole view
    TimerGridRepaint->start(); // a flood goes on: the next rows wait for the next 50 ms
}

void TFormMain::SetupGrid(QTableView *grid, TRingModel *model, int clientWidth) {
    ScrollGridsTo(1);
    grid->verticalHeader()->setDefaultSectionSize(kDefaultRowHeight);
    grid->setColumnWidth(0, 25);
    grid->setColumnWidth(1, 35);
    grid->setColumnWidth(2, std::max(8, clientWidth - (25 + 1) - (35 + 1)));
    model->SetHeader(0, QStringLiteral("src"));
    model->SetHeader(1, QStringLiteral("size"));
}

void TFormMain::SetupGrids() {
    const QSize client = GridClientSize(StringGridInterpreted);
    SetupGrid(StringGridInterpreted, InterpretedModel, client.width());
    InterpretedModel->SetHeader(2, QStringLiteral("slt pid chksum   meaning"));
    // About four screens of rows; never fewer than a message and the empty row after it.
    const int rowCount = std::max(kMinGridRowCount, ((client.height() - 1) * 4) / (kDefaultRowHeight + 1));
    InterpretedModel->SetRowCount(rowCount);
    SetupGrid(StringGridRaw, RawModel, GridClientSize(StringGridRaw).width());
    RawModel->SetHeader(2, MakeRuler());
    RawModel->SetRowCount(InterpretedModel->GridRowCount());
    CurrentRow = 1;
    SelectFirstRow();
}

namespace {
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

void TFormMain::LayOutHiddenPages() {
    // A hidden page keeps the size it had when last shown until it is shown again; what is
    // measured on it meanwhile (a slot sheet's divider request) must see the size it will have.
    const QRect area = PageArea->contentsRect();
    for (int i = 0; i < PageControlMain->count(); ++i) {
        QWidget *page = PageControlMain->widget(i);
        if (page == StringGridRaw || page == StringGridInterpreted || page->isVisible())
            continue;
        page->setGeometry(area);
        LayOut(page);
    }
}

void TFormMain::ClearGrids() {
    ScrollGridsTo(1);
    InterpretedModel->ClearAll();
    RawModel->ClearAll();
    CurrentRow = 1;
    SelectFirstRow();
}

void TFormMain::SpeedButtonClsClick() {
    ClearGrids();
    for (TLoss &loss : Lost) {
        loss.Shown = 0;
        loss.LastGrowthMs = -1;
    }
    UpdateInputState();
    FrameSynthSettings->ClearEdits();
    for (TFramePatchSettings *f : FramePatchSettings)
        f->ClearEdits();
}

void TFormMain::NextView() { PageControlMain->setCurrentIndex((PageControlMain->currentIndex() + 1) % 3); }

void TFormMain::ToggleRawInterpreted() {
    PageControlMain->setCurrentIndex((PageControlMain->currentIndex() + 1) % 2);
}

void TFormMain::FormResize() {
    // The grids and hidden pages follow the page area, which has its new size by now.
    SetupGrids();
    LayOutHiddenPages();
    // EditMagInterpreted takes the width of its panel less the spin button through its layout.
}

void TFormMain::resizeEvent(QResizeEvent *event) {
    // The window's layouts resize the page area and the top strip, not always before this event
    // (on the first show they follow it): each is handled when it is resized itself.
    QMainWindow::resizeEvent(event);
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
    case Qt::Key_F9: NextView(); return true;
    case Qt::Key_F11: SetLogging(!Logging); return true;
    case Qt::Key_F12: SetRunning(!Running); return true;
    default: return false;
    }
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && !Destroying) {
        if (watched == PageArea)
            Guarded([this] { FormResize(); });
        else if (watched == TopStrip)
            PlaceFilterBox();
    }
    // The window sees keys before the focused control and leaves them to it: each key press is
    // looked at once, where it is first delivered (the focus widget, or the window itself).
    if (event->type() == QEvent::KeyPress && !Destroying && watched->isWidgetType()) {
        auto *w = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        const bool first = (focus && focus->window() == this) ? w == focus : w == this;
        if (first && w->window() == this) {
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

void TFormMain::SetSlotFilterBit(unsigned n, bool on) { SetFilterSetBit(SlotFilter, n, on); }

void TFormMain::OnChannelFilterClick(QToolButton *button) {
    SetSlotFilterBit(button->property("Tag").toUInt(), button->isChecked());
}

// ---------------------------------------------------------------------------------------------
// Log file

namespace {
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
} // namespace

void TFormMain::CloseLogFile() {
    if (LogFile >= 0)
        ::close(LogFile);
    LogFile = -1;
}

void TFormMain::CreateLogFile() {
    CloseLogFile();
    LogFile = ::open(QFile::encodeName(LogFileName).constData(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (LogFile < 0)
        throw IoError(
            QStringLiteral("Cannot create the log file \"%1\": %2").arg(LogFileName, SystemError(errno)));
}

// Where a file dialog opens when there is no earlier choice: the user's documents folder, else
// home. Never the working folder, which for an installed program may be one the user cannot write.
namespace {
QString UserFilesFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QFileInfo info(documents);
    if (!documents.isEmpty() && info.isDir() && info.isWritable())
        return documents;
    return QDir::homePath();
}
} // namespace

void TFormMain::ChooseLogFile() {
    QString chosen;
    if (AskLogFileName) {
        chosen = AskLogFileName(LogFileName);
    } else {
        QFileDialog dialog(this, QStringLiteral("select a logfile"),
                           LogFileName.isEmpty() ? UserFilesFolder() : LogFileName,
                           QStringLiteral("Log files (*.txt);;All files (*.*)"));
        dialog.setObjectName(QStringLiteral("OpenDialogLogFile"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setOption(QFileDialog::ReadOnly, false);
        if (!LogFileName.isEmpty())
            dialog.selectFile(LogFileName);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty())
        return; // cancelled
    if (!LogFileName.isEmpty())
        CloseLogFile();
    LogFileName = chosen;
    LogErrorShown = false;
    CreateLogFile();
}

void TFormMain::SetLogging(bool value) {
    if (value == Logging)
        return;
    Logging = value;
    LogErrorShown = false;
    SpeedButtonLogging->setChecked(value);
    SpeedButtonLogging->setToolTip(value ? QStringLiteral("Stop log") : QStringLiteral("Start log"));
    SpeedButtonLogging->setText(SpeedButtonLogging->toolTip() + QStringLiteral("  [F11]"));
}

void TFormMain::WriteLogRecord(const std::string &source, const std::string &meaning) {
    FlushLogBatch(); // what was collected before goes first
    LogRecord.clear();
    AppendLogRecord(LogRecord, source, meaning);
    WriteLogBytes(LogRecord);
}

void TFormMain::AppendLogRecord(QByteArray &out, const std::string &source, const std::string &meaning) {
    out.append(source.data(), static_cast<qsizetype>(source.size()));
    out.append(' ');
    out.append(meaning.data(), static_cast<qsizetype>(meaning.size()));
    out.append("\r\n\r\n");
}

void TFormMain::WriteLogBytes(const QByteArray &bytes) {
    // A file deleted or replaced during the capture has lost its name (no link left): the next
    // record goes to the file of that name again, and where there is none the record fails.
    struct stat status {};
    if (LogFile >= 0 && (::fstat(LogFile, &status) != 0 || status.st_nlink == 0))
        CloseLogFile();
    if (LogFile < 0) {
        LogFile = ::open(QFile::encodeName(LogFileName).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (LogFile < 0)
            throw IoError(QStringLiteral("Cannot write to the log file \"%1\": %2")
                              .arg(LogFileName, SystemError(errno)));
    }
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(LogFile, data, static_cast<std::size_t>(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            CloseLogFile();
            throw IoError(QStringLiteral("Cannot write to the log file \"%1\": %2")
                              .arg(LogFileName, SystemError(error)));
        }
        data += written;
        left -= written;
    }
}

void TFormMain::LogRecordOrReport(const std::string &source, const std::string &meaning) {
    // Within one wake-up of an input the records collect, and go out in one write at its end
    // (a write and a check of the file per record cost more than the rest of a row).
    if (LogBatching) {
        AppendLogRecord(LogBatch, source, meaning);
        if (LogBatch.size() >= 256 * 1024)
            FlushLogBatch();
        return;
    }
    // A record that cannot be written costs the record, not the row. The failure is reported
    // once, and again only after a record succeeded or the user switched recording or file.
    try {
        WriteLogRecord(source, meaning);
        LogErrorShown = false;
    } catch (...) {
        if (!LogErrorShown) {
            LogErrorShown = true;
            ReportCurrentException();
        }
    }
}

void TFormMain::FlushLogBatch() {
    if (LogBatch.isEmpty())
        return;
    // Taken out first: the box of an error runs an event loop that may log again.
    QByteArray batch;
    batch.swap(LogBatch);
    try {
        WriteLogBytes(batch);
        LogErrorShown = false;
    } catch (...) {
        if (!LogErrorShown) {
            LogErrorShown = true;
            ReportCurrentException();
        }
    }
    batch.clear();
    if (LogBatch.isEmpty())
        LogBatch.swap(batch); // keeps its buffer for the next batch
}

// ---------------------------------------------------------------------------------------------
// Magnifier and notepad

void TFormMain::ShowInMagnifier(const QString &source, const QString &size, const QString &meaning,
                                const QString &hex) {
    MagnifierTexts = {source, size, meaning, hex, true};
    if (PageControlMain->currentIndex() == PageMagnifier)
        ApplyMagnifierTexts();
}

void TFormMain::ApplyMagnifierTexts() {
    if (!MagnifierTexts.Pending)
        return;
    MagnifierTexts.Pending = false;
    MemoMagnifier->setPlainText(MagnifierTexts.Hex); // replaces the whole text: the only line
    EditMagInterpreted->setText(
        QStringLiteral("[%1 %2] %3").arg(MagnifierTexts.Source, MagnifierTexts.Size, MagnifierTexts.Meaning));
    EditMagInterpreted->setCursorPosition(0); // a long meaning shows from its start
}

void TFormMain::ShowSelectedRow() {
    static bool selecting = false; // selecting a row below calls back into StringGridSelectCell
    if (selecting)
        return;
    selecting = true;
    const int row = SelectedRow;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted}) {
        const QModelIndex left = grid->model()->index(row - 1, 0);
        const QModelIndex right = grid->model()->index(row - 1, TRingModel::ColumnCount - 1);
        grid->selectionModel()->setCurrentIndex(left, QItemSelectionModel::NoUpdate);
        grid->selectionModel()->select(QItemSelection(left, right), QItemSelectionModel::ClearAndSelect);
    }
    selecting = false;
    ShowInMagnifier(Q(InterpretedModel->Cell(row, 0)), Q(InterpretedModel->Cell(row, 1)),
                    Q(InterpretedModel->Cell(row, 2)), Q(RawModel->Cell(row, 2)));
    // The grid on screen tells how many rows are visible; both grids share the top row.
    const QTableView *shown = StringGridInterpreted->isVisible() ? StringGridInterpreted : StringGridRaw;
    const int visible = std::max(0, shown->viewport()->height() / kDefaultRowHeight);
    const int top = StringGridRaw->isVisible() ? StringGridRaw->verticalScrollBar()->value() + 1 : TopRow;
    if (row < top || row > top + visible)
        ScrollGridsTo(std::max(1, row - visible / 2));
}

void TFormMain::ScrollGridsTo(int topRow) {
    TopRow = topRow;
    for (QTableView *grid : {StringGridRaw, StringGridInterpreted})
        if (grid->isVisible() && grid->verticalScrollBar()->value() != topRow - 1)
            grid->verticalScrollBar()->setValue(topRow - 1);
}

void TFormMain::SelectFirstRow() {
    SelectedRow = 1;
    ShowSelectedRow();
}

void TFormMain::SelectPreviousRow() {
    SelectedRow = SelectedRow > 1 ? SelectedRow - 1 : RawModel->GridRowCount() - 1;
    ShowSelectedRow();
}

void TFormMain::SelectNextRow() {
    SelectedRow = SelectedRow < RawModel->GridRowCount() - 1 ? SelectedRow + 1 : 1;
    ShowSelectedRow();
}

void TFormMain::StringGridSelectCell(int row) {
    if (row == SelectedRow)
        return;
    SelectedRow = row;
    ShowSelectedRow();
}

void TFormMain::BitBtnCopyMagToNotePadClick() {
    ApplyMagnifierTexts();
    const QString selected = MemoMagnifier->textCursor().selectedText();
    if (!selected.isEmpty())
        MemoNotepad->insertPlainText(selected);
}

void TFormMain::SpeedButtonCopyEditToNotePadClick() {
    ApplyMagnifierTexts();
    MemoNotepad->insertPlainText(EditMagInterpreted->text());
}

void TFormMain::SpeedButtonCopyMemoToNotePadClick() {
    ApplyMagnifierTexts();
    MemoNotepad->insertPlainText(MemoMagnifier->toPlainText());
}

void TFormMain::SpeedButtonSaveNotepadClick() {
    QString name;
    if (AskNotepadFileName) {
        name = AskNotepadFileName();
    } else {
        QFileDialog dialog(this, QString(), UserFilesFolder(),
                           QStringLiteral("text files (*.txt);;all files (*.*)"));
        dialog.setObjectName(QStringLiteral("OpenDialogMagSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setSizeGripEnabled(true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            name = dialog.selectedFiles().first();
    }
    if (name.isEmpty())
        return;
    QByteArray out;
    for (const QString &line : MemoNotepad->toPlainText().split('\n')) {
        out += line.toUtf8();
        out += "\r\n";
    }
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(out) != out.size() || !f.flush())
        throw IoError(QStringLiteral("Cannot write the notepad to \"%1\": %2").arg(name, f.errorString()));
}

// ---------------------------------------------------------------------------------------------
// Settings

void TFormMain::LoadSettings() {
    const TIniFile ini(IniFileName);
    int left = ini.ReadInteger(kSection, QStringLiteral("Left"), x());
    int top = ini.ReadInteger(kSection, QStringLiteral("Top"), y());
    int width = ini.ReadInteger(kSection, QStringLiteral("Width"), this->width());
    int height = ini.ReadInteger(kSection, QStringLiteral("Height"), this->height());
    Input1Setting = ini.ReadString(kSection, QStringLiteral("MidiIn1"), Input1Setting);
    Input2Setting = ini.ReadString(kSection, QStringLiteral("MidiIn2"), Input2Setting);
    LogFileName = ini.ReadString(kSection, QStringLiteral("Logfile"), LogFileName);
    RunningAtStart = ini.ReadInteger(kSection, QStringLiteral("Running"), 0) != 0;
    LoadCaptureSettings(ini);

    TFilterSet words = MessageFilter;
    for (int i = 0; i < 8; ++i)
        words[i] = static_cast<std::uint32_t>(
            ini.ReadInteger(kSection, QStringLiteral("MsgFilter%1").arg(i), static_cast<int>(words[i])));
    MessageFilter = words;
    for (QCheckBox *box : GroupBoxFilter->findChildren<QCheckBox *>()) {
        const unsigned tag = box->property("Tag").toUInt();
        const bool checked = tag <= 255 && MessageFilterContains(tag);
        if (box->isChecked() != checked) {
            box->setChecked(checked);
            OnMsgFilterClick(box);
        }
    }
    for (int i = 0; i < 8; ++i)
        SlotFilter[i] = static_cast<std::uint32_t>(
            ini.ReadInteger(kSection, QStringLiteral("ChFilter%1").arg(i), static_cast<int>(SlotFilter[i])));
    for (QToolButton *b : SpeedButtonSlots) {
        const unsigned tag = b->property("Tag").toUInt();
        b->setChecked(tag <= 255 && FilterSetContains(SlotFilter, tag));
    }

    const QSize screen = ScreenSize();
    if (left < -8 || left > screen.width() - 50)
        left = 0;
    if (top < -8 || top > screen.height() - 50)
        top = 0;
    if (width < 640 || width > screen.width() + 16)
        width = 640;
    if (height < 480 || height > screen.height() + 16)
        height = 480;
    move(left, top);
    resize(width, height);

    if (!LogFileName.isEmpty())
        CreateLogFile();
}

void TFormMain::SaveSettings() {
    TIniFile ini(IniFileName);
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
        ini.WriteInteger(kSection, QStringLiteral("Left"), x());
        ini.WriteInteger(kSection, QStringLiteral("Top"), y());
        ini.WriteInteger(kSection, QStringLiteral("Width"), width());
        ini.WriteInteger(kSection, QStringLiteral("Height"), height());
    }
    ini.WriteString(kSection, QStringLiteral("MidiIn1"), Input1Name);
    ini.WriteString(kSection, QStringLiteral("MidiIn2"), Input2Name);
    ini.WriteString(kSection, QStringLiteral("Logfile"), LogFileName);
    ini.WriteInteger(kSection, QStringLiteral("Running"), Running ? 1 : 0);
    SaveCaptureSettings(ini);
    for (int i = 0; i < 8; ++i)
        ini.WriteInteger(kSection, QStringLiteral("MsgFilter%1").arg(i), static_cast<int>(MessageFilter[i]));
    for (int i = 0; i < 8; ++i)
        ini.WriteInteger(kSection, QStringLiteral("ChFilter%1").arg(i), static_cast<int>(SlotFilter[i]));
    ini.UpdateFile();
}

// ---------------------------------------------------------------------------------------------
// Menu

void TFormMain::Midi1Click() {
    if (!MidiDialog)
        return;
    // With no name in use the lists show what OK applies: the dialog's last choice, at the first
    // showing its first device.
    MidiDialog->SelectInput1ByName(Input1Name.isEmpty() ? MidiDialog->ChosenInput1() : Input1Name);
    MidiDialog->SelectInput2ByName(Input2Name.isEmpty() ? MidiDialog->ChosenInput2() : Input2Name);
    if (!MidiDialog->Execute())
        return;
    // Errors of these steps are swallowed without a message.
    Swallow([this] {
        SetInput1Name(MidiDialog->ChosenInput1());
        if (!Input1Open)
            SetInput1Open(!Input1Name.isEmpty());
    });
    Swallow([this] {
        SetInput2Name(MidiDialog->ChosenInput2());
        if (!Input2Open)
            SetInput2Open(!Input2Name.isEmpty());
    });
}

// ---------------------------------------------------------------------------------------------
// Decoded settings

void TFormMain::HandleSynthSettings(u8 a1, u8 a2, u8 a3, u8 a4, u8 a5, u8 a6, u8 a7, u8 a8, u8 a9, u8 a10,
                                    std::int16_t a11, u8 a12, u8 a13, u8 a14, const std::string &a15, u8 a16,
                                    u8 a17, u8 a18, u8 a19, u8 a20, u8 a21, u8 a22, u8 a23) {
    if (Destroying)
        return;
    ApplySynthSettings(*FrameSynthSettings, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16,
                       a17, a18, a19, a20, a21, a22, a23);
}

void TFormMain::HandlePatchSettings(u8 a1, u8 a2, u8 a3, u8 a4, u8 a5, u8 a6, u8 a7, u8 a8, u8 a9, u8 a10, u8 a11,
                                    u8 a12, u8 a13, std::uint16_t a14, u8 a15, u8 a16, u8 a17, u8 a18, u8 a19,
                                    u8 a20, u8 a21) {
    if (Destroying)
        return;
    ApplyPatchSettings(FramePatchSettings, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16,
                       a17, a18, a19, a20, a21);
}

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
