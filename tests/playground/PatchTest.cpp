// SPDX-License-Identifier: GPL-3.0-or-later
// Patch files: connection lines, saving, loading onto this panel, damaged files and libraries.
#include "PlaygroundFixture.h"

#include "ComponentStream.h"
#include "Display.h"
#include "ObjectText.h"

#include <QKeyEvent>

#include <csignal>
#include <sys/resource.h>

namespace {

class PatchTest : public PlaygroundFixture {
protected:
    // Osc0 -> Filter0 -> Output0 (left), Env0 drives the filter's modulation input.
    void BuildPatch() {
        Add("TOscillator", "Osc0", {0, 0});
        Add("TFilter", "Filter0", {0, 60});
        Add("TEnvelope", "Env0", {250, 0});
        Add("TOutputStage", "Output0", {250, 60});
        Panel->ConnectPair(Jack("Osc0", "Out"), Jack("Filter0", "In"));
        Panel->ConnectPair(Jack("Filter0", "Out"), Jack("Output0", "InL"));
        Panel->ConnectPair(Jack("Env0", "Out"), Jack("Filter0", "Mod"));
        ASSERT_EQ(Panel->WireCount(), 3);
    }
};

TEST_F(PatchTest, EveryExampleClassFindsItsOwnSectionAndTheChainIsApplied) {
    const std::vector<std::pair<const char *, const char *>> titles = {
        {"TOscillator", "Osc"}, {"TLfo", "LFO"},      {"TFilter", "Filter"},
        {"TMixer", "Mixer"},    {"TEnvelope", "Env"}, {"TOutputStage", "Output"}};
    ASSERT_EQ(titles.size(), ExampleModuleClasses().size());
    int n = 0;
    for (const auto &[cls, title] : titles) {
        TCustomModule *m = Add(cls, QStringLiteral("M%1").arg(n++), {0, 0});
        ASSERT_TRUE(m->TitleLabel()) << cls;
        EXPECT_EQ(m->Title(), title) << cls;
        EXPECT_EQ(m->TitleLabel()->Caption(), title) << cls;
        bool hasJack = false;
        for (TComponent *c : m->ComponentList())
            hasJack = hasJack || dynamic_cast<TConnector *>(c);
        EXPECT_TRUE(hasJack) << cls;
    }
    // The LFO has the oscillator's face first, then its own changes over it.
    auto *lfo = dynamic_cast<TCustomModule *>(Panel->FindComponent("M1"));
    auto *knob = dynamic_cast<TKnob *>(lfo->FindComponent("Knob1"));
    ASSERT_TRUE(knob);
    EXPECT_EQ(knob->MaxValue(), 63);
    EXPECT_TRUE(dynamic_cast<TDisplay *>(lfo->FindComponent("Display1")));
    EXPECT_EQ(dynamic_cast<TConnector *>(lfo->FindComponent("Out"))->WireColor(), clBlue);
}

TEST_F(PatchTest, SavedPatchLoadsOntoThisPanelWithValuesTitlesAndWires) {
    BuildPatch();
    auto *osc = dynamic_cast<TCustomModule *>(Panel->FindComponent("Osc0"));
    dynamic_cast<TKnob *>(osc->FindComponent("Knob1"))->SetValue(100); // the library says 64
    osc->SetTitle("Bass");
    const QString path = File("a.pch");
    Panel->SaveToFile(path);
    EXPECT_EQ(Panel->FileName(), path);
    const QByteArray text = Read(path);
    EXPECT_TRUE(text.startsWith("object "));
    EXPECT_TRUE(text.contains("Connections = (\r\n")) << text.constData();
    EXPECT_FALSE(text.contains(QByteArray("\n").prepend('x'))); // every line ends with CR LF
    EXPECT_EQ(text.count("\n"), text.count("\r\n"));
    const QStringList modules = ModuleList(), wires = Wires();

    // A second box loads it: the wires are made here, through this panel's handler, once drawn.
    TWireBox *other = Create<TWireBox>(nullptr, nullptr);
    other->resize(600, 300);
    other->show();
    TWirePanel *target = other->WirePanel();
    Create<TModule>(target, target)->SetName("Old"); // replaced by the load
    std::vector<TWirePanel *> askedBy;
    other->SetOnConnectionChange([&](TWirePanel *sender, TConnectOp op, TConnector *, TConnector *, bool &) {
        if (op == coConnect)
            askedBy.push_back(sender);
    });
    const int updates = target->Overlay()->UpdateCount();
    target->LoadFromFile(path);
    EXPECT_EQ(target->Overlay()->UpdateCount(), updates + 1);
    EXPECT_EQ(askedBy, std::vector<TWirePanel *>(3, target));
    EXPECT_EQ(target->FileName(), path);

    std::swap(Panel, target);
    EXPECT_EQ(ModuleList(), modules);
    EXPECT_EQ(Wires(), wires);
    EXPECT_EQ(Panel->Overlay()->WireShape().isEmpty(), false);
    TCustomModule *loaded = Panel->GetModule(0); // saving renamed it; the order stays
    ASSERT_EQ(loaded->ClassName(), "TOscillator");
    EXPECT_EQ(dynamic_cast<TKnob *>(loaded->FindComponent("Knob1"))->Value(), 100);
    EXPECT_EQ(loaded->TitleLabel()->Caption(), "Bass");
    // No second control of a name: the face's and the patch's are one.
    int knobs = 0;
    for (TComponent *c : loaded->ComponentList())
        knobs += c->Name().compare("Knob1", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(knobs, 1);
    std::swap(Panel, target);
    other->Free();
}

TEST_F(PatchTest, EmptyPanelWritesAnEmptyConnectionsListAndSavingRenamesModules) {
    TCustomModule *a = Create<TModule>(Panel, Panel);
    a->SetName("Module0");
    Create<TModule>(Panel, Panel)->SetName("Other");
    Panel->SaveToFile(File("e.pch"));
    EXPECT_TRUE(Read(File("e.pch")).contains("Connections = ()\r\n"));
    // Its own name counts as taken: the first free name of the series.
    EXPECT_EQ(a->Name(), "Module1");
}

TEST_F(PatchTest, ConnectionLines) {
    struct Case {
        const char *Line;
        bool Connects;
        const char *Error; // nullptr: no error
    };
    const Case cases[] = {
        {"Osc0.Out Filter0.In", true, nullptr},
        {"osc0.OUT filter0.in", true, nullptr},
        {"Osc0.Out Filter0.In; more", true, nullptr},
        {"Osc0.Out", false, nullptr},
        {"Osc0 Out", false, nullptr},
        {"Osc0.Out-Filter0.In", false, nullptr},
        {"Osc0@1.Out Filter0.In", false, nullptr}, // the at sign belongs to the name
        {"Nobody.Out Filter0.In", false, nullptr},
        {"Osc0.Nothing Filter0.In", false, nullptr},
        {"", false, SCorruptPatch},
        {"Osc0.Knob1 Filter0.In", false, SCannotConnectAll}, // not a connector
        {"Stray.Out Filter0.In", false, SCannotConnectAll},  // not a module
    };
    Add("TOscillator", "Osc0", {0, 0});
    Add("TFilter", "Filter0", {0, 60});
    Create<TKnob>(Panel, Panel)->SetName("Stray");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Line);
        QString error;
        try {
            Panel->ConnectFromText(QString::fromLatin1(c.Line));
        } catch (const ECorruptPatch &e) {
            error = e.Text();
        }
        EXPECT_EQ(error, c.Error ? QString::fromLatin1(c.Error) : QString());
        EXPECT_EQ(Jack("Osc0", "Out")->IsConnectedTo(Jack("Filter0", "In")), c.Connects);
        if (Panel->WireCount() > 0)
            Jack("Osc0", "Out")->DisconnectAll();
    }
}

TEST_F(PatchTest, OneMessageForThreeFaultyLinesAndTheGoodLinesConnect) {
    Add("TOscillator", "Osc0", {0, 0});
    Add("TOscillator", "Osc1", {0, 60});
    Add("TFilter", "Filter0", {250, 0});
    Add("TOutputStage", "Output0", {250, 60});
    const int updates = Panel->Overlay()->UpdateCount();
    Panel->ReadConnections(TValue::List({TValue::String(""), TValue::String("Osc0.Out Filter0.In"),
                                         TValue::String("Osc0.Knob1 Filter0.In"), TValue::String("Osc0.Out"),
                                         TValue::String("Filter0.Out Output0.InL"), TValue::String(""),
                                         // joins two nets that each have an output: skipped, silently
                                         TValue::String("Osc1.Out Filter0.In")}));
    Panel->MakePendingConnections();
    EXPECT_EQ(Messages, QStringList{QString::fromLatin1(SCorruptPatch)});
    EXPECT_EQ(Wires(), (QStringList{"Osc0.Out Filter0.In", "Filter0.Out Output0.InL"}));
    EXPECT_TRUE(Panel->PendingConnections().isEmpty());
    EXPECT_EQ(Panel->Overlay()->UpdateCount(), updates + 1);
}

TEST_F(PatchTest, DamagedPatchesAndLibrariesLeaveThePanelAsItWas) {
    BuildPatch();
    const QString good = File("good.pch");
    Panel->SaveToFile(good);
    const QByteArray text = Read(good);
    const QByteArray library = Read(ModuleLibraryFile());
    Panel->SetFileName("keep.pch");
    const QStringList modules = ModuleList(), wires = Wires();

    QByteArray deep = "object P: TWirePanel\r\n";
    for (int i = 0; i < 100; ++i)
        deep += "object TBox\r\n";
    QByteArray dupe = text; // saving renamed the modules
    dupe.replace("object " + Panel->GetModule(1)->Name().toUtf8() + ":",
                 "object " + Panel->GetModule(0)->Name().toUtf8() + ":");
    ASSERT_NE(dupe, text);
    QByteArray badValue = text;
    badValue.replace("Value = 64", "Value = 'x'");
    ASSERT_NE(badValue, text);
    QByteArray badLeft = text;
    badLeft.replace("Left = 250", "Left = 99999999999");
    ASSERT_NE(badLeft, text);
    struct Case {
        const char *Name;
        QByteArray Patch;   // empty name: the file does not exist
        QByteArray Library; // empty: the good one; "-": none
    };
    const Case cases[] = {
        {"missing", {}, {}},
        {"empty", "\r\n  \r\n", {}},
        {"truncated", text.left(text.size() / 2), {}},
        {"binary", QByteArray("\x00\x01\xff\xfe object\x00 end", 17), {}},
        {"not a panel", "object K: TKnob\r\nend\r\n", {}},
        {"unknown module class", QByteArray(text).replace("TFilter", "TNoSuchThing"), {}},
        {"two modules of one name", dupe, {}},
        {"bad value", badValue, {}},
        {"bad position", badLeft, {}},
        {"too deep", deep, {}},
        {"no library", text, "-"},
        {"broken library", text, library.left(library.indexOf("object TFilter") + 40)},
        {"library with unknown class", text, QByteArray(library).replace("TSmallKnob", "TBigKnob")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString patch = File(QStringLiteral("bad-%1.pch").arg(c.Name));
        if (c.Name != std::string("missing"))
            Write(patch, c.Patch);
        const QString lib = File("lib.res");
        QFile::remove(lib);
        if (c.Library != "-")
            Write(lib, c.Library.isEmpty() ? library : c.Library);
        SetModuleLibraryFile(lib);
        QString error;
        try {
            Panel->LoadFromFile(patch);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(ModuleList(), modules);
        EXPECT_EQ(Wires(), wires);
        EXPECT_EQ(Panel->FileName(), "keep.pch");
        EXPECT_TRUE(Messages.isEmpty());
    }
    // The reader's errors carry line and column.
    try {
        Write(File("t.pch"), text.left(text.size() / 2));
        SetModuleLibraryFile(QStringLiteral(MODULES_RES));
        Panel->LoadFromFile(File("t.pch"));
        FAIL();
    } catch (const EStreamError &e) {
        EXPECT_GT(e.Line(), 1);
    }
}

TEST_F(PatchTest, FailedSaveKeepsTheOldFileAndTheFileName) {
    BuildPatch();
    const QString path = File("old.pch");
    Write(path, "old patch");
    Panel->SetFileName("before.pch");
    // The disk fills up half-way through writing.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        Panel->SaveToFile(path);
    } catch (const std::exception &) {
        failed = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_TRUE(failed);
    EXPECT_EQ(Read(path), "old patch");
    EXPECT_EQ(Panel->FileName(), "before.pch");
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{"old.pch"}); // no half file left
}

TEST_F(PatchTest, AnEditedTitleIsTheModulesTitle) {
    TCustomModule *m = Add("TFilter", "Filter0", {0, 0});
    TEditLabel *label = m->TitleLabel();
    ASSERT_TRUE(label);
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(3, 3)); // QTest leaves the button held
    TLabelEditor *editor = LabelEditor();
    ASSERT_TRUE(editor && editor->isVisible());
    editor->setText("Sweep");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_EQ(label->Caption(), "Sweep");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(m->Title(), "Sweep");
    Panel->SaveToFile(File("t.pch"));
    Panel->LoadFromFile(File("t.pch"));
    ASSERT_EQ(Panel->ModuleCount(), 1);
    TCustomModule *loaded = Panel->GetModule(0);
    EXPECT_EQ(loaded->Title(), "Sweep");
    EXPECT_EQ(loaded->TitleLabel()->Caption(), "Sweep");
}

TEST_F(PatchTest, DeletingModulesRefreshesTheWiresOnce) {
    BuildPatch();
    const int updates = Panel->Overlay()->UpdateCount();
    Panel->DeleteAllModules();
    EXPECT_EQ(Panel->WireCount(), 0);
    EXPECT_EQ(Panel->Overlay()->UpdateCount(), updates + 1);
}

} // namespace
