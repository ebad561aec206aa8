// SPDX-License-Identifier: GPL-3.0-or-later
// "korvane FILE": the capture named on the command line opens once the window is up, through the
// same path as File > Open capture.
#include "StartupCapture.h"
#include "ErrorReport.h"
#include "FakeMidiBackend.h"
#include "FrmMain.h"
#include "RingModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {
class StartupCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        IniFileName = Dir.filePath("korvane.INI");
        Previous = SetErrorBoxHook([this](const QString &text) { Errors << text; });
        Saved = QDir::currentPath();
        // The name is given as the user typed it, relative to the folder the program started in.
        ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    }
    void TearDown() override {
        QDir::setCurrent(Saved);
        SetErrorBoxHook(Previous);
    }
    QTemporaryDir Dir;
    QStringList Errors;
    TErrorBoxHook Previous;
    QString Saved;
};

TEST_F(StartupCaptureTest, OpensTheFileOnceTheWindowIsUp) {
    QFile file(Dir.filePath("take.syx"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("903c40b00764"));
    file.close();
    TFormMain w(nullptr, std::make_shared<TFakeMidiBackend>());
    w.show();
    OpenCaptureWhenUp(w, QStringLiteral("take.syx"));
    EXPECT_EQ(w.InterpretedModel->Cell(1, 2), "") << "opened before the event loop ran";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.InterpretedModel->Cell(2, 2) == "control change"; }, 5000));
    EXPECT_EQ(w.InterpretedModel->Cell(1, 2), "note on");
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
    w.close();
}

TEST_F(StartupCaptureTest, AMissingFileIsReportedWithItsFullPath) {
    TFormMain w(nullptr, std::make_shared<TFakeMidiBackend>());
    w.show();
    OpenCaptureWhenUp(w, QStringLiteral("gone.mid"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Errors.isEmpty(); }, 5000));
    EXPECT_TRUE(Errors.first().contains(Dir.filePath("gone.mid"))) << Errors.first().toStdString();
    w.close();
}
} // namespace
