// SPDX-License-Identifier: GPL-3.0-or-later
// The main window and the MIDI dialog on the real device layer (RtMidi over JACK): a private JACK
// server with the dummy driver, one sender port playing the synthesizer and one the PC editor.

#include "ErrorReport.h"
#include "FrmMain.h"
#include "HistoryWindow.h"
#include "MessageRows.h"
#include "FrmMidDlg.h"
#include "JackHarness.h"
#include "KitResources.h"
#include "MidiInput.h"
#include "RingModel.h"

#include <QComboBox>
#include <QDir>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The raw grid's text of bytes[first..last]: two upper-case digits and a blank per byte.
std::string HexText(const Bytes &bytes, std::size_t first, std::size_t last) {
    std::string text;
    char digits[4];
    for (std::size_t i = first; i <= last; ++i) {
        std::snprintf(digits, sizeof digits, "%02X ", bytes[i]);
        text += digits;
    }
    return text;
}

const std::string kUnknown05 = "- -  -       unknown opcode : 05 (in sysex : 14)";

class MonitorE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string missing = e2e::ServerMissing(); !missing.empty())
            GTEST_SKIP() << missing;
        // Start() also points this process at the server (JACK_DEFAULT_SERVER), which the
        // window's default device layer then lists and opens.
        std::string error;
        ASSERT_TRUE(Server.Start(&error)) << error;
        Nm = std::make_unique<e2e::TJackSender>("korvane-e2e-synth", "nm");
        Pc = std::make_unique<e2e::TJackSender>("korvane-e2e-editor", "pc");
        IniFileName = Dir.filePath("korvane.INI");
        MessageFilter = {};
        PreviousHook = SetErrorBoxHook([this](const QString &text) { Errors << text; });
    }
    void TearDown() override {
        // The window's clients go before the server, so nothing waits on a dead server.
        if (W)
            W->close();
        W.reset();
        Dialog.reset();
        Late.reset();
        Nm.reset();
        Pc.reset();
        Server.Stop();
        SetErrorBoxHook(PreviousHook);
        MessageFilter = {};
    }

    void Open() {
        W = std::make_unique<TFormMain>(nullptr); // the system's device layer
        // Opening a capture over a session asks first; these runs say yes.
        W->HistoryWindow->AskQuestion = [](const QString &) { return true; };
        EXPECT_FALSE(W->Running);
        W->show(); // the ring takes its size from the window as shown
        QCoreApplication::processEvents();
    }
    QString NmName() const { return QString::fromStdString(Nm->ProductName()); }
    QString PcName() const { return QString::fromStdString(Pc->ProductName()); }

    // Rows written since the grids were cleared: "src|size|text", meaning or hex.
    std::vector<std::string> Rows(bool raw = false) const {
        const TRingModel *m = raw ? W->RawModel : W->InterpretedModel;
        std::vector<std::string> rows;
        for (int r = 1; r < W->Rows->CurrentRow; ++r)
            rows.push_back(m->Cell(r, 0) + "|" + m->Cell(r, 1) + "|" + m->Cell(r, 2));
        return rows;
    }
    bool HasRowFrom(const std::string &source) const {
        for (int r = 1; r < W->Rows->CurrentRow; ++r)
            if (W->InterpretedModel->Cell(r, 0) == source)
                return true;
        return false;
    }

    // A port connection carries messages only some cycles after it was made: play a control
    // change on each side until its row shows, then let everything settle and clear the grids.
    void WarmUp() {
        const std::pair<e2e::TJackSender *, std::string> sides[] = {{Nm.get(), "NM"}, {Pc.get(), "pc"}};
        for (const auto &[sender, source] : sides) {
            bool arrived = false;
            for (int i = 0; i < 50 && !arrived; ++i) {
                sender->Send({0xB0, 0x7F, 0x7F});
                arrived = e2e::WaitFor([&, source = source] { return HasRowFrom(source); }, 100ms);
            }
            ASSERT_TRUE(arrived) << "no row from " << source << " arrived through JACK";
        }
        Settle();
        W->SpeedButtonCls->click();
        ASSERT_EQ(W->Rows->CurrentRow, 1);
    }
    // Lets messages still on their way arrive.
    void Settle() {
        e2e::WaitFor([] { return false; }, 150ms);
    }
    bool WaitForRows(int count, std::chrono::milliseconds timeout = 5s) {
        return e2e::WaitFor([&] { return W->Rows->CurrentRow - 1 >= count; }, timeout);
    }

    // Every row written to the raw grid from now on, "src|size|hex", also after the ring wrapped.
    void RecordRawRows() {
        Written.clear();
        QObject::connect(W->RawModel, &QAbstractItemModel::dataChanged, W.get(),
                         [this](const QModelIndex &first, const QModelIndex &last) {
                             const TRingModel *m = W->RawModel;
                             for (int r = first.row() + 1; r <= last.row() + 1; ++r)
                                 if (!m->Cell(r, 0).empty())
                                     Written.push_back(m->Cell(r, 0) + "|" + m->Cell(r, 1) + "|" +
                                                       m->Cell(r, 2));
                         });
    }
    std::vector<std::string> Written;

    e2e::TJackServer Server;
    std::unique_ptr<e2e::TJackSender> Nm, Pc, Late;
    QTemporaryDir Dir;
    std::unique_ptr<TFormMain> W;
    std::unique_ptr<TFormMidiDialog> Dialog;
    QStringList Errors;
    TErrorBoxHook PreviousHook;
};

TEST_F(MonitorE2E, RowsOfBothSidesWithClockDroppedAndLongSysexInPieces) {
    Open();
    W->SetInput1Name(NmName());
    W->SetInput2Name(PcName());
    ASSERT_EQ(W->Input1Name(), NmName());
    ASSERT_EQ(W->Input2Name(), PcName());
    W->SetRunning(true);
    ASSERT_TRUE(W->Input1Open() && W->Input2Open());
    ASSERT_TRUE(W->MidiInput1->IsOpen() && W->MidiInput2->IsOpen());
    WarmUp();

    // The synthesizer side first, then the editor side, so that the order of rows is fixed.
    Nm->Send({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    Nm->Send({0xF8});
    Nm->Send({0xB1, 0x07, 0x10});
    Nm->Send({0xFE});
    Nm->Send({0xF0, 0x33, 0x14, 0x00, 0x00, 0xF7});
    ASSERT_TRUE(WaitForRows(3)) << W->Rows->CurrentRow - 1 << " rows";

    // 10,000 bytes come as pieces of 4096, 4096 and 1808; each piece opens with its own opcode.
    Bytes big(10000);
    big.front() = 0xF0;
    big.back() = 0xF7;
    for (std::size_t i = 1; i + 1 < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>((i * 7) % 128);
    big[2] = 0x14;    // opcode 05
    big[4098] = 0x18; // opcode 06
    big[8194] = 0x1C; // opcode 07
    Pc->Send({0x90, 0x3C, 0x40});
    Pc->Send({0xF8});
    Pc->Send({0xC3, 0x05});
    Pc->Send({0xF0, 0x33, 0x03, 0x06, 0x00, 0x03, 0x04, 0xF7});
    Pc->Send(big);
    Pc->Send({0xF8});
    ASSERT_TRUE(WaitForRows(9)) << W->Rows->CurrentRow - 1 << " rows";
    Settle(); // nothing more may come

    EXPECT_EQ(Rows(), (std::vector<std::string>{
                          "NM|8|A 05 ok      NM info lights - 8 bytes",
                          "NM|3|control change",
                          "NM|6|" + kUnknown05,
                          "pc|3|note on",
                          "pc|2|program change",
                          "pc|8|- -  -       I Am req   vers = 3.04",
                          "pc|4096|" + kUnknown05,
                          "pc|4096|- -  -       unknown opcode : 06 (in sysex : 18)",
                          "pc|1808|- -  -       unknown opcode : 07 (in sysex : 1C)",
                      }));
    EXPECT_EQ(Rows(true), (std::vector<std::string>{
                              "NM|8|50 06 05 39 37 ",
                              "NM|3|",
                              "NM|6|14 00 00 ",
                              "pc|3|",
                              "pc|2|",
                              "pc|8|03 06 00 03 04 ",
                              "pc|4096|" + HexText(big, 2, 4094),
                              "pc|4096|" + HexText(big, 4098, 8190),
                              "pc|1808|" + HexText(big, 8194, 9998),
                          }));
    EXPECT_EQ(W->InterpretedModel->Cell(W->Rows->CurrentRow, 2), "");
    EXPECT_EQ(W->MidiInput1->DroppedCount() + W->MidiInput2->DroppedCount(), 0u);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(MonitorE2E, FloodOfTenThousandMessagesPerSecondIntoEachInputMakesEveryRow) {
    Open();
    W->SetInput1Name(NmName());
    W->SetInput2Name(PcName());
    W->SetRunning(true);
    ASSERT_TRUE(W->MidiInput1->IsOpen() && W->MidiInput2->IsOpen());
    WarmUp();
    constexpr int kCount = 20000; // per input: 2 s at 10,000 messages per second
    // The ring wraps many times: every row is taken as it is written.
    W->SpeedButtonCls->click();
    RecordRawRows();

    // Each message carries its number in the body, which the raw grid shows.
    auto message = [](int i) {
        return Bytes{0xF0,
                     0x33,
                     0x14,
                     static_cast<std::uint8_t>(i >> 14),
                     static_cast<std::uint8_t>((i >> 7) & 0x7F),
                     static_cast<std::uint8_t>(i & 0x7F),
                     0xF7};
    };
    auto play = [&](e2e::TJackSender *sender) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCount; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(100) * i);
            sender->Send(message(i));
        }
    };
    // The user-interface thread only takes events meanwhile, as in the running program.
    std::thread nm(play, Nm.get()), pc(play, Pc.get());
    const bool all = e2e::WaitFor([&] { return Written.size() >= 2u * kCount; }, 30s);
    nm.join();
    pc.join();
    Settle();
    TMidiInput *inputs[2] = {W->MidiInput2, W->MidiInput1};
    // PipeWire does not wait for a late client as jackd -S does: the messages of a cycle an input
    // missed are gone (rarely, at its quantum of 1024 frames, on a busy machine), and the input
    // must count those cycles and show a gap row where they were. Under jackd nothing may be
    // missing.
    const bool missedCyclesLose = e2e::ServerKind() == e2e::EServerKind::PipeWire;
    ASSERT_TRUE(all || missedCyclesLose)
        << Written.size() << " rows of " << 2 * kCount << ", dropped " << inputs[1]->DroppedCount()
        << " (nm) and " << inputs[0]->DroppedCount() << " (pc)";
    EXPECT_LE(Written.size(), 2u * kCount) << "more rows than messages";

    // The rows of each side hold its messages in order, none twice; the sides interleave freely.
    int next[2] = {0, 0}, rows[2] = {0, 0}, gapRows[2] = {0, 0};
    for (std::size_t r = 0; r < Written.size(); ++r) {
        const std::string source = Written[r].substr(0, 2);
        ASSERT_TRUE(source == "NM" || source == "pc") << "row " << r << ": " << Written[r];
        const int side = source == "NM" ? 1 : 0;
        if (Written[r].compare(2, 2, "||") == 0) { // a gap: no size
            ++gapRows[side];
            continue;
        }
        int i = next[side];
        while (i < kCount && Written[r] != source + "|7|" + HexText(message(i), 2, 5) && !all)
            ++i; // skips what was lost
        ASSERT_LT(i, kCount) << "row " << r << " (" << Written[r] << ") is no " << source << " message from #"
                             << next[side] << " on";
        ASSERT_EQ(Written[r], source + "|7|" + HexText(message(i), 2, 5))
            << "message " << r << " should be " << source << " #" << i;
        next[side] = i + 1;
        ++rows[side];
    }
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        if (rows[side] < kCount) {
            EXPECT_GT(inputs[side]->MissedCycles(), 0u) << kCount - rows[side] << " lost";
            EXPECT_GT(gapRows[side], 0) << kCount - rows[side] << " lost";
        } else {
            EXPECT_EQ(inputs[side]->DroppedCount(), 0u);
            // A missed cycle need not have held a message of this side.
            if (!missedCyclesLose) {
                EXPECT_EQ(gapRows[side], 0);
            }
        }
    }
    int newest = W->Rows->CurrentRow == 1 ? W->RawModel->GridRowCount() - 1 : W->Rows->CurrentRow - 1;
    while (newest > 1 && W->InterpretedModel->Cell(newest, 1).empty()) // a gap row
        --newest;
    EXPECT_EQ(W->InterpretedModel->Cell(newest, 2), kUnknown05);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}

TEST_F(MonitorE2E, MidiDialogListsThePortsAndOkOpensTheChosenInputsWhileStopped) {
    // The lists are built when the dialog is made: a port that comes later is not among them.
    Dialog = std::make_unique<TFormMidiDialog>();
    Late = std::make_unique<e2e::TJackSender>("korvane-e2e-late", "out");
    for (QComboBox *list : {Dialog->ComboBoxInputs1, Dialog->ComboBoxInputs2}) {
        EXPECT_GE(list->findText(NmName(), Qt::MatchExactly), 0) << list->objectName().toStdString();
        EXPECT_GE(list->findText(PcName(), Qt::MatchExactly), 0) << list->objectName().toStdString();
    }

    Open();
    W->SetMidiDialog(Dialog.get());
    bool shown = false;
    // The dialog is modal: the user's choice happens inside its event loop.
    QTimer::singleShot(0, Dialog.get(), [&] {
        shown = Dialog->isVisible();
        EXPECT_EQ(Dialog->ComboBoxInputs1->findText(QString::fromStdString(Late->ProductName())), -1);
        Dialog->ComboBoxInputs1->setCurrentIndex(Dialog->ComboBoxInputs1->findText(NmName()));
        Dialog->ComboBoxInputs2->setCurrentIndex(Dialog->ComboBoxInputs2->findText(PcName()));
        if (QDir().mkpath(SCREENSHOT_DIR))
            Dialog->grab().save(QDir(SCREENSHOT_DIR).filePath("midi-dialog-jack.png"));
        Dialog->SpeedButtonOk->click();
    });
    W->Midi1->trigger(); // Options > Midi...
    EXPECT_TRUE(shown);
    EXPECT_EQ(Dialog->ChosenInput1(), NmName());
    EXPECT_EQ(Dialog->ChosenInput2(), PcName());
    EXPECT_EQ(W->Input1Name(), NmName());
    EXPECT_EQ(W->Input2Name(), PcName());
    // Open at once, though the monitor stays stopped.
    EXPECT_TRUE(W->Input1Open() && W->Input2Open());
    EXPECT_FALSE(W->Running);
    EXPECT_EQ(W->SpeedButtonStartStop->text(), "Start  [F12]");
    ASSERT_TRUE(W->MidiInput1->IsOpen() && W->MidiInput2->IsOpen());

    WarmUp();
    Nm->Send({0xF0, 0x33, 0x50, 0x06, 0x05, 0x39, 0x37, 0xF7});
    ASSERT_TRUE(WaitForRows(1));
    Pc->Send({0x90, 0x3C, 0x40});
    ASSERT_TRUE(WaitForRows(2));
    Settle();
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"NM|8|A 05 ok      NM info lights - 8 bytes", "pc|3|note on"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('\n').toStdString();
}
} // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // also when ctest lists the tests
    TApplication app(argc, argv);
    KitStartup();
    const int rc = RUN_ALL_TESTS();
    KitShutdown();
    return rc;
}
