// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindowLayout.h"

#include "FramePatchInfo.h"
#include "FrameSynthInfo.h"
#include "FrmMain.h"
#include "Indicator.h"
#include "InputSide.h"
#include "MagnifierPage.h"
#include "MessageRows.h"
#include "ViewsCommon.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <tuple>

namespace {

// Where the lamps' labels begin in the top strip; the lamps stand just left of them.
constexpr int kStripLabelsLeft = 208;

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

void TMainWindowLayout::Build(TFormMain &f) {
    BuildMenu(f);
    auto *central = new QWidget(&f);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    f.TopStrip = BuildTopStrip(f);
    v->addWidget(f.TopStrip);
    v->addWidget(BuildPages(f), 1);
    f.setCentralWidget(central);
}

void TMainWindowLayout::BuildMenu(TFormMain &f) {
    QMenu *file = f.menuBar()->addMenu(QStringLiteral("&File"));
    f.Openlogfile1 = file->addAction(QStringLiteral("&Open logfile ..."));
    file->addSeparator();
    f.RecordCapture1 = file->addAction(QStringLiteral("&Record capture..."));
    f.RecordCapture1->setCheckable(true);
    f.OpenCapture1 = file->addAction(QStringLiteral("Open &capture..."));
    file->addSeparator();
    f.Exit1 = file->addAction(QStringLiteral("E&xit"));
    f.Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    QMenu *edit = f.menuBar()->addMenu(QStringLiteral("&Edit"));
    // F8 is the window's key (FormKeyDown), like F9 and F12: the entry names it without taking it.
    f.Clear1 = edit->addAction(QStringLiteral("&Clear\tF8"));
    QMenu *view = f.menuBar()->addMenu(QStringLiteral("&View"));
    f.History1 = view->addAction(QStringLiteral("&History"));
    f.History1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    QMenu *options = f.menuBar()->addMenu(QStringLiteral("&Options"));
    f.Midi1 = options->addAction(QStringLiteral("&Midi..."));
    QMenu *help = f.menuBar()->addMenu(QStringLiteral("&Help"));
    f.Shortcuts1 = help->addAction(QStringLiteral("&Keyboard shortcuts"));
    f.Manual1 = help->addAction(QStringLiteral("&Manual"));
    f.Manual1->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    f.About1 = help->addAction(QStringLiteral("&About..."));
}

QWidget *TMainWindowLayout::BuildTopStrip(TFormMain &f) {
    auto *strip = new QWidget;
    strip->setObjectName(QStringLiteral("PanelTop"));
    strip->setFixedHeight(64);

    f.SpeedButtonStartStop = MakeButton(strip, QString(), true);
    f.SpeedButtonStartStop->setObjectName(QStringLiteral("SpeedButtonStartStop"));
    f.SpeedButtonStartStop->setGeometry(4, 4, 96, 26);
    f.SpeedButtonLogging = MakeButton(strip, QStringLiteral("Start log"), true);
    f.SpeedButtonLogging->setObjectName(QStringLiteral("SpeedButtonLogging"));
    f.SpeedButtonLogging->setGeometry(4, 34, 96, 26);
    f.SpeedButtonCls = MakeButton(strip, QStringLiteral("Clear [F8]"), false);
    f.SpeedButtonCls->setObjectName(QStringLiteral("SpeedButtonCls"));
    f.SpeedButtonCls->setGeometry(104, 4, 80, 26);
    f.SpeedButtonToggleViews = MakeButton(strip, QStringLiteral("Toggle [F9]"), false);
    f.SpeedButtonToggleViews->setObjectName(QStringLiteral("SpeedButtonToggleViews"));
    f.SpeedButtonToggleViews->setGeometry(104, 34, 80, 26);

    f.IndicatorPc = new TIndicator(strip);
    f.IndicatorPc->setObjectName(QStringLiteral("IndicatorPc"));
    f.IndicatorPc->move(194, 15);
    f.LabelPc = new QLabel(QStringLiteral("pc"), strip);
    f.LabelPc->move(208, 9);
    f.IndicatorNm = new TIndicator(strip);
    f.IndicatorNm->setObjectName(QStringLiteral("IndicatorNm"));
    f.IndicatorNm->move(194, 45);
    f.LabelNm = new QLabel(QStringLiteral("nm"), strip);
    f.LabelNm->move(208, 39);
    // Under each lamp's label: how many events that input dropped since Clear.
    QFont small = f.LabelNm->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    small.setBold(true);
    for (auto [lost, name, y] :
         {std::tuple{&f.LabelPcLost, "LabelPcLost", 23}, std::tuple{&f.LabelNmLost, "LabelNmLost", 52}}) {
        *lost = new QLabel(strip);
        (*lost)->setObjectName(QString::fromLatin1(name));
        (*lost)->setFont(small);
        (*lost)->setStyleSheet(QStringLiteral("color: #d00000;"));
        (*lost)->move(208, y);
        (*lost)->hide();
    }
    // The lamps go dark 250 ms after their last event.
    f.TimerNmLed = new QTimer(&f);
    f.TimerPcLed = new QTimer(&f);
    for (QTimer *t : {f.TimerNmLed, f.TimerPcLed}) {
        t->setInterval(250);
        t->setSingleShot(true);
    }

    f.GroupBoxFilter = new QGroupBox(QStringLiteral("Filter"), strip);
    f.GroupBoxFilter->setObjectName(QStringLiteral("GroupBoxFilter"));
    f.GroupBoxFilter->resize(296, 60);
    const struct {
        QCheckBox **Box;
        const char *Name, *Caption;
        int Tag, X;
    } boxes[] = {{&f.CheckBoxIam, "CheckBoxIam", "Iam", 0, 8},
                 {&f.CheckBoxParam, "CheckBoxParam", "Param", 19, 8},
                 {&f.CheckBoxLedInfo, "CheckBoxLedInfo", "nm info", 20, 80}};
    int y = 16;
    for (const auto &b : boxes) {
        *b.Box = new QCheckBox(QString::fromLatin1(b.Caption), f.GroupBoxFilter);
        (*b.Box)->setObjectName(QString::fromLatin1(b.Name));
        (*b.Box)->setProperty("Tag", b.Tag);
        (*b.Box)->setFocusPolicy(Qt::TabFocus); // reached with Tab, a click leaves the focus where it was
        (*b.Box)->setGeometry(b.X, b.X == 8 ? y : 16, 70, 19);
        if (b.X == 8)
            y += 20;
    }
    f.GroupBox1 = new QGroupBox(QStringLiteral("Channel filter"), f.GroupBoxFilter);
    f.GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    // Below the Filter box's caption and frame line, so that its own caption stands clear of them.
    f.GroupBox1->setGeometry(160, 16, 128, 40);
    for (int i = 0; i < 4; ++i) {
        QToolButton *b = MakeButton(f.GroupBox1, QString(QChar('A' + i)), true);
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
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        f.SpeedButtonSlots[i] = b;
    }
    return strip;
}

QTabWidget *TMainWindowLayout::BuildPages(TFormMain &f) {
    f.PageControlMain = new QTabWidget;
    f.PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    f.PageArea = f.PageControlMain->findChild<QStackedWidget *>(QString(), Qt::FindDirectChildrenOnly);

    f.Rows = new TMessageRows(&f);
    f.Rows->SetPageArea(f.PageArea);
    f.StringGridRaw = f.Rows->StringGridRaw;
    f.StringGridInterpreted = f.Rows->StringGridInterpreted;
    f.RawModel = f.Rows->RawModel;
    f.InterpretedModel = f.Rows->InterpretedModel;
    f.PageControlMain->addTab(f.StringGridRaw, QStringLiteral("Raw data"));
    f.PageControlMain->addTab(f.StringGridInterpreted, QStringLiteral("Interpreted"));
    f.Magnifier = new TMagnifierPage;
    f.PageControlMain->addTab(f.Magnifier, QStringLiteral("Magnifier"));

    // The sheets scroll when the window is smaller than they are.
    QScrollArea *synthPage = views::MakeSheetPage(f.FrameSynthSettings, 8);
    synthPage->setObjectName(QStringLiteral("TabSheetSynthSettings"));
    f.FrameSynthSettings->setObjectName(QStringLiteral("FrameSynthSettings"));
    f.PageControlMain->addTab(synthPage, QStringLiteral("Synth"));
    for (int slot = 0; slot < 4; ++slot) {
        QScrollArea *page = views::MakeSheetPage(f.FramePatchSettings[slot], 0);
        f.FramePatchSettings[slot]->setObjectName(
            QStringLiteral("FramePatchSettings%1").arg(QChar('A' + slot)));
        f.PageControlMain->addTab(page, QStringLiteral("Slot %1").arg(QChar('A' + slot)));
    }
    return f.PageControlMain;
}

void TMainWindowLayout::PlaceFilterBox(TFormMain &f) {
    if (!f.TopStrip || !f.GroupBoxFilter)
        return;
    f.GroupBoxFilter->move(
        std::max(kStripLabelsLeft + 14, f.TopStrip->width() - f.GroupBoxFilter->width() - 4), 2);
    // Each lamp with its label and, under the label, its loss count, in the upper or the lower
    // half of the strip; the labels end a few pixels before the Filter box.
    const int half = f.TopStrip->height() / 2;
    for (auto [lamp, label, lost, i] : {std::tuple{f.IndicatorPc, f.LabelPc, f.LabelPcLost, 0},
                                        std::tuple{f.IndicatorNm, f.LabelNm, f.LabelNmLost, 1}}) {
        const int h = label->sizeHint().height();
        const int top = i * half + std::max(0, (half - h - lost->sizeHint().height()) / 2);
        label->move(kStripLabelsLeft, top);
        lost->move(kStripLabelsLeft, top + h);
        lamp->move(kStripLabelsLeft - 14, top + (h - lamp->height()) / 2);
    }
    const int room = f.GroupBoxFilter->x() - 6 - kStripLabelsLeft;
    for (TInputSide *side : {f.SideNm, f.SidePc})
        if (side)
            side->SetLabelRoom(room);
}

void TMainWindowLayout::LayOutHiddenPages(TFormMain &f) {
    // A hidden page keeps the size it had when last shown until it is shown again; what is
    // measured on it meanwhile (a slot sheet's divider request) must see the size it will have.
    const QRect area = f.PageArea->contentsRect();
    for (int i = 0; i < f.PageControlMain->count(); ++i) {
        QWidget *page = f.PageControlMain->widget(i);
        if (page == f.StringGridRaw || page == f.StringGridInterpreted || page->isVisible())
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
