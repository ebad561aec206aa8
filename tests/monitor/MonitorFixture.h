// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A main window on the fake device layer, with its settings in a temporary folder and the
// report of unhandled errors recorded instead of shown.

#include "CaptureOpener.h"
#include "CaptureRecorder.h"
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "HistorySession.h"
#include "HistoryWindow.h"
#include "InputSide.h"
#include "MagnifierPage.h"
#include "MessageRows.h"
#include "RingModel.h"
#include "TestBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

inline QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class MonitorTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    std::shared_ptr<TFakeMidiBackend> Backend = std::make_shared<TFakeMidiBackend>();
    std::unique_ptr<TFormMain> W;
    QStringList Errors;
    TErrorBoxHook PreviousHook;

    void SetUp() override {
        IniFileName = Dir.filePath("korvane.INI");
        MessageFilter = {};
        Backend->SetDevices({"Synth Out", "Editor Out"});
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Errors << text; });
    }
    void TearDown() override {
        if (W)
            W->close();
        W.reset();
        SetErrorBoxHook(PreviousHook);
        MessageFilter = {};
    }

    TFormMain &Open() {
        W = std::make_unique<TFormMain>(nullptr, Backend);
        W->ScreenSize = [] { return QSize(1024, 768); };
        // Opening a capture asks before the History drops the messages it holds: the user who opens
        // one says yes. The History's own tests answer the real message box.
        W->HistoryWindow->AskQuestion = [](const QString &) { return true; };
        return *W;
    }

    // Shows a page as the user does: a click on its tab.
    void ShowPage(int page) {
        QTabBar *tabs = W->PageControlMain->findChild<QTabBar *>();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
        QCoreApplication::processEvents();
        ASSERT_EQ(W->PageControlMain->currentIndex(), page);
    }

    // Feeds raw bytes to an input as its device would, and lets the window take them.
    void Play(const std::string &device, const std::string &hex) {
        ASSERT_EQ(Backend->Inject(device, Bytes(hex)), 1) << "the input of " << device << " is not open";
        QCoreApplication::processEvents();
    }

    // Live rows reach the History through its holdback (by time across both inputs), within a
    // quarter of a second, as the user sees them.
    void WaitForHistory() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return W->History->HeldCount() == 0; }, 2000));
    }

    std::string Row(int row, bool raw = false) const {
        const TRingModel *m = raw ? W->RawModel : W->InterpretedModel;
        const std::string c0 = m->Cell(row, 0), c1 = m->Cell(row, 1), c2 = m->Cell(row, 2);
        return c0.empty() && c1.empty() && c2.empty() ? "" : c0 + "|" + c1 + "|" + c2;
    }

    // Chooses the two inputs and starts the capture.
    void StartCapture() {
        W->SetInput1Name("Synth Out");
        W->SetInput2Name("Editor Out");
        W->SetRunning(true);
        ASSERT_TRUE(W->Input1Open() && W->Input2Open());
    }
};
