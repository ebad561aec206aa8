// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitWindow.h"

#include "ComponentStream.h"
#include "ExampleModules.h"
#include "Module.h"
#include "PatchStream.h"
#include "WireBox.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {
const QString PatchFilter = QStringLiteral("Patches (*.pch);;All files (*)");

// The classes the module library has a section for, in registration order.
std::vector<const TComponentClass *> LibraryClasses() {
    std::vector<const TComponentClass *> result;
    QByteArray text;
    try {
        text = ReadRegularFile(ModuleLibraryFile(), QStringLiteral("module library"), MaxPatchFileBytes);
    } catch (const EFOpenError &) {
        return result; // no module to offer; adding one reports why
    }
    for (const TComponentClass *c : RegisteredClasses()) {
        if (c->Abstract() || !c->InheritsFrom(TCustomModule::StaticClass()))
            continue;
        const QRegularExpression header(QStringLiteral("(^|\\n)object %1\\r?\\n").arg(c->Name()),
                                        QRegularExpression::CaseInsensitiveOption);
        if (header.match(QString::fromUtf8(text)).hasMatch())
            result.push_back(c);
    }
    return result;
}
} // namespace

TKitWindow::TKitWindow(QWidget *parent) : QMainWindow(parent) {
    FBox = Create<TWireBox>(nullptr, nullptr);
    FBox->setObjectName(QStringLiteral("WireBox"));
    setCentralWidget(FBox);
    resize(800, 500);

    AskOpenName = [this] {
        return QFileDialog::getOpenFileName(this, tr("Open patch"), QString(), PatchFilter);
    };
    AskSaveName = [this] {
        QString name = QFileDialog::getSaveFileName(this, tr("Save patch"), Panel()->FileName(), PatchFilter);
        if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += QStringLiteral(".pch");
        return name;
    };
    AskSaveChanges = [this] {
        return QMessageBox::question(
            this, QCoreApplication::applicationName(), tr("The patch has unsaved changes. Save them?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    };
    ShowError = [this](const QString &text) {
        QMessageBox::critical(this, QCoreApplication::applicationName(), text);
    };

    QMenu *file = menuBar()->addMenu(tr("&File"));
    ActionNew = file->addAction(tr("&New"), QKeySequence::New, this, &TKitWindow::New);
    ActionOpen = file->addAction(tr("&Open..."), QKeySequence::Open, this, &TKitWindow::Open);
    ActionSave = file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { Save(); });
    ActionSaveAs = file->addAction(tr("Save &As..."), QKeySequence::SaveAs, this, [this] { SaveAs(); });
    file->addSeparator();
    ActionQuit = file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, &QWidget::close);

    QMenu *modules = menuBar()->addMenu(tr("&Module"));
    for (const TComponentClass *c : LibraryClasses()) {
        const QString name = c->Name();
        QAction *a = modules->addAction(name.mid(1), this, [this, name] { AddModule(name); });
        a->setObjectName(QStringLiteral("Add") + name);
    }

    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    ActionDelete = edit->addAction(tr("&Delete"), QKeySequence::Delete, this, &TKitWindow::DeleteSelected);
    ActionSelectAll =
        edit->addAction(tr("Select &All"), QKeySequence::SelectAll, this, &TKitWindow::SelectAll);

    QMenu *view = menuBar()->addMenu(tr("&View"));
    ActionCurved = view->addAction(tr("&Curved Wires"));
    ActionCurved->setCheckable(true);
    ActionCurved->setChecked(FBox->CurvedLines());
    connect(ActionCurved, &QAction::toggled, this, [this](bool on) { FBox->SetCurvedLines(on); });
    QMenu *thickness = view->addMenu(tr("Wire &Thickness"));
    auto *group = new QActionGroup(this);
    for (int i = 0; i < 3; ++i) {
        ActionThickness[i] = thickness->addAction(QString::number(i + 1));
        ActionThickness[i]->setCheckable(true);
        ActionThickness[i]->setChecked(FBox->WireThickness() == i + 1);
        group->addAction(ActionThickness[i]);
        connect(ActionThickness[i], &QAction::triggered, this, [this, i] { FBox->SetWireThickness(i + 1); });
    }
    ActionSnap = view->addAction(tr("&Snap to Grid"));
    ActionSnap->setCheckable(true);
    ActionSnap->setChecked(FBox->SnapActive());
    connect(ActionSnap, &QAction::toggled, this, [this](bool on) { FBox->SetSnapActive(on); });

    // Changes come from many places (drags, knobs, titles, wires): compare with what was saved.
    FWatch = new QTimer(this);
    FWatch->setInterval(300);
    connect(FWatch, &QTimer::timeout, this, &TKitWindow::UpdateTitle);
    FWatch->start();
    MarkSaved();
}

TWirePanel *TKitWindow::Panel() const {
    return FBox->WirePanel();
}

QString TKitWindow::Snapshot() const {
    // What a save would write, without the selection (selecting is not a change).
    static const QRegularExpression selected(QStringLiteral("\\n *Selected = True\\r"));
    QString text = QString::fromUtf8(ComponentToText(*Panel()));
    text.remove(selected);
    return text;
}

bool TKitWindow::Modified() const {
    return Snapshot() != FSavedSnapshot;
}

void TKitWindow::MarkSaved() {
    FSavedSnapshot = Snapshot();
    UpdateTitle();
}

void TKitWindow::UpdateTitle() {
    const QString name = Panel()->FileName();
    setWindowTitle(QStringLiteral("%1[*] - korvane-kit")
                       .arg(name.isEmpty() ? tr("Untitled") : QFileInfo(name).fileName()));
    setWindowModified(Modified());
}

bool TKitWindow::MayDiscard() {
    if (!Modified())
        return true;
    switch (AskSaveChanges()) {
    case QMessageBox::Save:
        return Save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TKitWindow::New() {
    if (!MayDiscard())
        return;
    Panel()->DeleteAllModules();
    Panel()->SetFileName(QString());
    MarkSaved();
}

void TKitWindow::Open() {
    if (!MayDiscard())
        return;
    const QString name = AskOpenName();
    if (!name.isEmpty())
        OpenPatch(name);
}

bool TKitWindow::OpenPatch(const QString &fileName) {
    try {
        Panel()->LoadFromFile(fileName);
    } catch (const std::exception &e) {
        ShowError(tr("Cannot open %1:\n%2").arg(fileName, QString::fromUtf8(e.what())));
        UpdateTitle();
        return false;
    }
    MarkSaved();
    return true;
}

bool TKitWindow::SavePatch(const QString &fileName) {
    try {
        Panel()->SaveToFile(fileName);
    } catch (const std::exception &e) {
        ShowError(tr("Cannot save %1:\n%2").arg(fileName, QString::fromUtf8(e.what())));
        return false;
    }
    MarkSaved();
    return true;
}

bool TKitWindow::Save() {
    if (Panel()->FileName().isEmpty())
        return SaveAs();
    return SavePatch(Panel()->FileName());
}

bool TKitWindow::SaveAs() {
    const QString name = AskSaveName();
    return !name.isEmpty() && SavePatch(name);
}

TCustomModule *TKitWindow::AddModule(const QString &className) {
    const TComponentClass *cls = GetClass(className);
    if (!cls)
        return nullptr;
    TWirePanel *panel = Panel();
    // The next free place: below the lowest module of the shortest column that can be seen.
    const int columnWidth = std::max(1, panel->SnapX());
    const int columns = std::clamp(FBox->viewport()->width() / columnWidth, 1, 16);
    std::vector<int> bottoms(static_cast<std::size_t>(columns), 0);
    for (int i = 0; i < panel->ModuleCount(); ++i) {
        TCustomModule *m = panel->GetModule(i);
        const auto column = static_cast<std::size_t>(std::clamp(m->x() / columnWidth, 0, columns - 1));
        bottoms[column] = std::max(bottoms[column], m->y() + m->height());
    }
    const int column = static_cast<int>(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
    TCustomModule *m = nullptr;
    try {
        m = TCustomModule::CreateFromFile(*cls, panel, panel, 0, ModuleLibraryFile());
        m->SetName(m->UniqueName());
    } catch (const std::exception &e) {
        if (m)
            m->Free();
        ShowError(tr("Cannot add a %1:\n%2").arg(className.mid(1), QString::fromUtf8(e.what())));
        return nullptr;
    }
    m->move(column * columnWidth, bottoms[static_cast<std::size_t>(column)]);
    m->SetHomeLeft(m->x());
    m->SetHomeTop(m->y());
    m->show();
    panel->FitToModules();
    panel->UpdateWires();
    UpdateTitle();
    return m;
}

void TKitWindow::DeleteSelected() {
    TWirePanel *panel = Panel();
    TWireUpdateLock lock(panel->Overlay());
    for (int i = panel->ModuleCount() - 1; i >= 0; --i)
        if (TCustomModule *m = panel->GetModule(i); m && m->Selected())
            m->Free();
    panel->UpdateWires(); // their wires left the layer without a refresh
    UpdateTitle();
}

void TKitWindow::SelectAll() {
    for (int i = 0; i < Panel()->ModuleCount(); ++i)
        Panel()->GetModule(i)->SetSelected(true);
}

void TKitWindow::closeEvent(QCloseEvent *event) {
    if (MayDiscard())
        event->accept();
    else
        event->ignore();
}
