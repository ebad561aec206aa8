// SPDX-License-Identifier: GPL-3.0-or-later
// Patch files: connection lines, saving, loading onto this panel, damaged files and libraries.
#include "PlaygroundFixture.h"

#include "ComponentStream.h"
#include "Display.h"
#include "ObjectText.h"

#include <QKeyEvent>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Checks patch text in both directions on the fixture's panel: modules are added and wired, saved,
// loaded again and compared, and damaged or odd input is fed in to see what the panel does with
// it. The comparisons rest on ModuleList() and Wires(), which read the panel that Panel points to
// at that moment. Saving renames modules, so a snapshot meant for comparison with a loaded file is
// taken after the save. Tests of refused input also give the panel a known file name first, so
// that a changed name shows up along with changed modules or wires.
class PatchTest : public PlaygroundFixture {
protected:
    // Osc0 -> Filter0 -> Output0 (left), Env0 drives the filter's modulation input.
    void BuildPatch() {
        Add("TOscillator", "Osc0", {0, 0});
        Add("TFilter", "Filter0", {0, 60});
        // The 250 reaches the saved text as "Left = 250", which the test of damaged patches
        // replaces with a faulty number. If these modules move, that test stops at its own guard.
        Add("TEnvelope", "Env0", {250, 0});
        Add("TOutputStage", "Output0", {250, 60});
        Panel->ConnectPair(Jack("Osc0", "Out"), Jack("Filter0", "In"));
        Panel->ConnectPair(Jack("Filter0", "Out"), Jack("Output0", "InL"));
        Panel->ConnectPair(Jack("Env0", "Out"), Jack("Filter0", "Mod"));
        // A fatal assertion returns from this helper only, not from the test that called it. It
        // also needs a function returning void.
        ASSERT_EQ(Panel->WireCount(), 3);
    }
};

TEST_F(PatchTest, EveryExampleClassFindsItsOwnSectionAndTheChainIsApplied) {
    // Row order matters: the counter below names the modules M0, M1 and so on, and the LFO is
    // looked up afterwards as M1. The size check makes a module class without a row here fail the
    // test.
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
    // Equal counts mean that no line feed stands without a carriage return before it.
    EXPECT_EQ(text.count("\n"), text.count("\r\n"));
    // Taken after the save because the wire lines carry module names and saving has changed them:
    // Osc0 is now Oscillator0, and Filter0, whose own name counts as taken, is Filter1. An earlier
    // snapshot would not match what the file holds.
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
    // The count is read just before the load, so the check after it covers the load alone: three
    // wires are made with one refresh of the overlay, not one for each wire.
    const int updates = target->Overlay()->UpdateCount();
    target->LoadFromFile(path);
    EXPECT_EQ(target->Overlay()->UpdateCount(), updates + 1);
    // One question for each of the three wires, each with the loading panel as sender. A wire made
    // through the panel that saved the patch would put another pointer in the list.
    EXPECT_EQ(askedBy, std::vector<TWirePanel *>(3, target));
    EXPECT_EQ(target->FileName(), path);

    // ModuleList() and Wires() look at Panel, so the loaded panel takes its place while they are
    // compared with the snapshots of the saved one.
    std::swap(Panel, target);
    EXPECT_EQ(ModuleList(), modules);
    EXPECT_EQ(Wires(), wires);
    EXPECT_EQ(Panel->Overlay()->WireShape().isEmpty(), false);
    TCustomModule *loaded = Panel->GetModule(0); // saving renamed it; the order stays
    ASSERT_EQ(loaded->ClassName(), "TOscillator");
    // 100 can only come from the patch. A load that put the library's face over the patch's values
    // would give 64 here.
    EXPECT_EQ(dynamic_cast<TKnob *>(loaded->FindComponent("Knob1"))->Value(), 100);
    EXPECT_EQ(loaded->TitleLabel()->Caption(), "Bass");
    // No second control of a name: the face's and the patch's are one.
    int knobs = 0;
    for (TComponent *c : loaded->ComponentList())
        knobs += c->Name().compare("Knob1", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(knobs, 1);
    // Panel must be the fixture's own again before the second box is freed, because target belongs
    // to that box.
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

// Saving renames every module to the first name of its series that the panel does not hold at
// that moment, one module after another in ownership order; the renaming is done with sets of free
// numbers, and must give exactly the names the walk through each series gives.
TEST_F(PatchTest, SavingRenamesModulesAsTheWalkThroughEachSeriesWould) {
    // The names are picked to trip a shortcut: they differ in case only (mixer0, MIXER4), have a
    // leading zero (Mixer05 does not hold Mixer5), belong to a module of the other class (a
    // TFilter named Mixer2), are empty, or lie far up the series (Mixer99).
    const std::pair<const char *, const char *> modules[] = {
        {"TMixer", "Mixer1"}, {"TMixer", "mixer0"},  {"TMixer", "Mixer05"}, {"TFilter", "Mixer2"},
        {"TMixer", ""},       {"TMixer", "Mixer99"}, {"TFilter", "Filter0"}, {"TMixer", "Mixer3"},
        {"TFilter", "filter1"}, {"TMixer", "Zed"},   {"TFilter", "Filter10"}, {"TMixer", "MIXER4"},
    };
    for (const auto &[cls, name] : modules)
        Add(cls, QString::fromLatin1(name), {0, 0});
    // The walk, on a copy of the names.
    std::vector<std::pair<QString, QString>> names; // class, name
    for (const TComponent *c : Panel->ComponentList())
        names.emplace_back(c->ClassName(), c->Name());
    // As many numbers are tried as there are components. If all of them are held, the components
    // fill the series from 0 up to that count exactly, and the module keeps the name it has.
    const int count = static_cast<int>(names.size());
    const auto held = [&](const QString &candidate) {
        return std::any_of(names.begin(), names.end(), [&](const auto &n) {
            return n.second.compare(candidate, Qt::CaseInsensitive) == 0;
        });
    };
    // Each new name is written back into the list, so later modules see it taken and the old one
    // free. The first module finds 0 to 4 held by mixer0, Mixer1, Mixer2, Mixer3 and MIXER4 and
    // becomes Mixer5; that frees Mixer1 for the second module, which in turn frees Mixer0 for the
    // third.
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Components that are not modules keep their names, but they stay in the list and so still
        // block a candidate.
        if (!FindClass(names[i].first.toLatin1().constData()).InheritsFrom(TCustomModule::StaticClass()))
            continue;
        for (int n = 0; n < count; ++n) {
            const QString candidate = names[i].first.mid(1) + QString::number(n);
            if (!held(candidate)) {
                names[i].second = candidate;
                break;
            }
        }
    }
    // Called for the renaming it does on the way; the text itself is not used.
    Panel->SaveToText();
    QStringList expected, saved;
    for (const auto &n : names)
        expected << n.second;
    for (const TComponent *c : Panel->ComponentList())
        saved << c->Name();
    EXPECT_EQ(saved, expected);
}

TEST_F(PatchTest, ConnectionLines) {
    struct Case {
        const char *Line;
        bool Connects;
        const char *Error; // nullptr: no error
    };
    // A line has one of three outcomes: it connects, it is passed over in silence, or it throws.
    // Names match without regard to case, and text after the second jack's name is ignored. A name
    // that is not found is silent, while a name that is found but is not a jack on a module throws
    // SCannotConnectAll. An empty line throws SCorruptPatch.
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
    // A knob placed straight on the panel: the name Stray is found there, but what it finds is no
    // module.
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
        // Each row must start without a wire, otherwise a row that should not connect would still
        // see the wire of an earlier one.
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
    // Seven lines: two connect, three are faulty (the two empty ones and the one naming a knob),
    // and two are dropped in silence (the one with a single jack and the last). The last must come
    // after the second line, since it is Osc0's wire that gives Filter0.In a net with an output.
    Panel->ReadConnections(TValue::List({TValue::String(""), TValue::String("Osc0.Out Filter0.In"),
                                         TValue::String("Osc0.Knob1 Filter0.In"), TValue::String("Osc0.Out"),
                                         TValue::String("Filter0.Out Output0.InL"), TValue::String(""),
                                         // joins two nets that each have an output: skipped, silently
                                         TValue::String("Osc1.Out Filter0.In")}));
    // The wires are asked for directly here instead of waiting for the panel to be drawn.
    // Afterwards nothing may be left pending, or the same lines could be tried again.
    Panel->MakePendingConnections();
    // The faults are of two kinds, SCorruptPatch for the empty lines and SCannotConnectAll for the
    // knob, yet a single SCorruptPatch is shown for all three.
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
    // The save above has set the file name to good.pch, so another name is put in its place to
    // show that a failed load leaves it alone.
    Panel->SetFileName("keep.pch");
    const QStringList modules = ModuleList(), wires = Wires();

    QByteArray deep = "object P: TWirePanel\r\n";
    for (int i = 0; i < 100; ++i)
        deep += "object TBox\r\n";
    QByteArray dupe = text; // saving renamed the modules
    dupe.replace("object " + Panel->GetModule(1)->Name().toUtf8() + ":",
                 "object " + Panel->GetModule(0)->Name().toUtf8() + ":");
    // A replacement that finds nothing leaves a good patch, which would then load. These guards
    // stop the test where the text it was to damage has changed, so that the table below holds
    // real faults.
    ASSERT_NE(dupe, text);
    QByteArray badValue = text;
    badValue.replace("Value = 64", "Value = 'x'");
    ASSERT_NE(badValue, text);
    QByteArray badLeft = text;
    // 99999999999 does not fit a 32-bit position, whose largest value is 2147483647.
    badLeft.replace("Left = 250", "Left = 99999999999");
    ASSERT_NE(badLeft, text);
    struct Case {
        const char *Name;
        QByteArray Patch;   // empty name: the file does not exist
        QByteArray Library; // empty: the good one; "-": none
    };
    // The binary row passes its length, since a plain C string would end at its first zero byte.
    // In the last three rows the patch is good and the library is at fault, so a load must not
    // touch the panel before the library has been read as well.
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
        // The std::string makes this a comparison of the characters; two plain pointers would be
        // compared by address.
        if (c.Name != std::string("missing"))
            Write(patch, c.Patch);
        const QString lib = File("lib.res");
        // The library of the previous row is removed first, so that the row marked "-" really
        // finds none.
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
        // The fault reaches the caller as an exception only; no message is shown besides.
        EXPECT_TRUE(Messages.isEmpty());
    }
    // The reader's errors carry line and column.
    try {
        Write(File("t.pch"), text.left(text.size() / 2));
        // The last row left a faulty library set. With the good one back, the error caught below
        // is about the patch.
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
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. Only the soft limit is lowered, so it can be raised again without special rights.
    small.rlim_cur = 300;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        Panel->SaveToFile(path);
    } catch (const std::exception &) {
        failed = true;
    }
    // Put back before the checks, because the limit holds for the whole process and everything
    // else it writes.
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
    // The key goes straight to the editor with sendEvent, so the test does not depend on which
    // window has the focus.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &enter);
    EXPECT_EQ(label->Caption(), "Sweep");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(m->Title(), "Sweep");
    Panel->SaveToFile(File("t.pch"));
    Panel->LoadFromFile(File("t.pch"));
    ASSERT_EQ(Panel->ModuleCount(), 1);
    // The load replaced the modules, so m and label must not be used from here on; the module is
    // fetched anew.
    TCustomModule *loaded = Panel->GetModule(0);
    EXPECT_EQ(loaded->Title(), "Sweep");
    EXPECT_EQ(loaded->TitleLabel()->Caption(), "Sweep");
}

// A patch text of mixers: header lines of the panel, then per module its header and properties.
QByteArray Crafted(const QList<QByteArray> &lines) {
    QByteArray text;
    // Each list entry becomes one line, so an entry's place in the list, counted from 1, is the
    // line number an error reports.
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

// Whatever loads saves into a file that loads again to the same modules (with their faces and
// positions) and wires; every position stays where loading accepts it.
TEST_F(PatchTest, CraftedPatchesThatLoadSaveIntoFilesThatLoadTheSame) {
    struct Case {
        const char *Name;
        QByteArray Patch;
        int Modules;
    };
    // In the first row 1073741824 is 1024 steps of 1048576, so the corner lies on the grid. In the
    // second the nearest multiple of 999999 is 1074 steps, or 1073998926, which is past
    // 1073741824; snapping there would move the module to a position outside the range checked
    // below.
    const Case cases[] = {
        {"largest snap step at the far corner, a wire across the whole range",
         Crafted({"object TWirePanel", "  SnapX = 1048576", "  SnapY = 1048576",
                  "  Connections = ('Mixer0.Out Mixer1.In1')",
                  "  object Mixer0: TMixer", "    Left = 1073741824", "    Top = 1073741824", "  end",
                  "  object Mixer1: TMixer", "    Left = -1073741824", "    Top = -1073741824", "  end", "end"}),
         2},
        {"odd snap step whose grid point lies beyond the edge",
         Crafted({"object TWirePanel", "  SnapX = 999999", "  SnapY = 1000001", "  Connections = ()",
                  "  object Mixer0: TMixer", "    Left = 1073741824", "    Top = -1073741824", "  end", "end"}),
         1},
        {"unnamed module",
         Crafted({"object TWirePanel", "  Connections = ('Mixer1.Out Mixer1.In1')", "  object TMixer",
                  "    Left = 250", "    Top = 0", "    object Level1: TSmallKnob", "      Value = 5", "    end",
                  "  end", "  object Mixer1: TMixer", "  end", "end"}),
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Write(File("in.pch"), c.Patch);
        Panel->LoadFromFile(File("in.pch"));
        ASSERT_EQ(Panel->ModuleCount(), c.Modules);
        // One string for each module, listing its parts with the values of its knobs. The module's
        // own name is left out, so strings built before the save can be compared with those built
        // after the reload although saving renames.
        QStringList faces;
        for (int i = 0; i < Panel->ModuleCount(); ++i) {
            TCustomModule *m = Panel->GetModule(i);
            EXPECT_TRUE(m->TitleLabel()) << "every module gets its face, named or not";
            EXPECT_GE(m->x(), MinModulePosition);
            EXPECT_LE(m->x(), MaxModulePosition);
            EXPECT_GE(m->y(), MinModulePosition);
            EXPECT_LE(m->y(), MaxModulePosition);
            QString face;
            for (const TComponent *part : m->ComponentList()) {
                face += QLatin1Char(' ') + part->Name();
                if (auto *knob = dynamic_cast<const TKnob *>(part))
                    face += QLatin1Char('=') + QString::number(knob->Value());
            }
            faces << face;
        }
        Panel->SaveToFile(File("out.pch"));
        // Read after the save, which gives the unnamed module a name, Mixer0, and may rename
        // others.
        const QStringList modules = ModuleList(), wires = Wires();
        Panel->LoadFromFile(File("out.pch"));
        EXPECT_EQ(ModuleList(), modules);
        EXPECT_EQ(Wires(), wires);
        QStringList again;
        for (int i = 0; i < Panel->ModuleCount(); ++i) {
            QString face;
            for (const TComponent *part : Panel->GetModule(i)->ComponentList()) {
                face += QLatin1Char(' ') + part->Name();
                if (auto *knob = dynamic_cast<const TKnob *>(part))
                    face += QLatin1Char('=') + QString::number(knob->Value());
            }
            again << face;
        }
        EXPECT_EQ(again, faces);
    }
    // The unnamed module kept the value the patch gave its knob, over its face.
    auto *unnamed = Panel->GetModule(0);
    // This relies on the unnamed module's row being the last in the table: the panel still holds
    // its reloaded file, so the 5 has come through a load, a save and a second load.
    EXPECT_EQ(dynamic_cast<TKnob *>(unnamed->FindComponent("Level1"))->Value(), 5);
}

// Refused with the line and column of the fault, a short message, and the panel as it was.
TEST_F(PatchTest, CraftedPatchesThatAreRefusedAtTheirFault) {
    BuildPatch();
    Panel->SetFileName("keep.pch");
    const QStringList modules = ModuleList(), wires = Wires();
    const QByteArray longName(10 * 1024 * 1024, 'P');
    struct Case {
        const char *Name;
        QByteArray Patch;
        // Both count from 1 and point at the start of the faulty word. For a value out of range
        // that is the property's name, so "  SnapX = 0" is reported at column 3.
        int Line, Column;
        const char *Says;
    };
    const QByteArray mixer = "  object Mixer0: TMixer\r\n  end\r\n";
    // The dotted reference has two halves of 200 characters, each short enough alone, but 401
    // together with the dot. For anything given twice the second entry is the one reported, and
    // the match ignores case: "left" repeats "Left" and is quoted as written.
    const Case cases[] = {
        {"snap step too large", Crafted({"object TWirePanel", "  SnapX = 1500000000"}) + mixer + "end\r\n", 2, 3,
         "out of the range 1..1048576"},
        {"snap step of int max", Crafted({"object TWirePanel", "  SnapY = 2147483647"}) + "end\r\n", 2, 3,
         "out of the range"},
        {"snap step zero", Crafted({"object TWirePanel", "  SnapX = 0"}) + "end\r\n", 2, 3, "out of the range"},
        {"negative snap step", Crafted({"object TWirePanel", "  SnapY = -15"}) + "end\r\n", 2, 3,
         "out of the range"},
        {"10 MB property name", Crafted({"object TWirePanel", "  object Mixer0: TMixer", "    " + longName + " = 1"}),
         3, 5, "Identifier longer than 255"},
        {"10 MB class name", Crafted({"object TWirePanel", "  object Mixer0: T" + longName, "  end", "end"}), 2, 18,
         "Identifier longer than 255"},
        {"10 MB module name", Crafted({"object TWirePanel", "  object " + longName + ": TMixer", "  end", "end"}), 2,
         10, "Identifier longer than 255"},
        {"dotted reference longer than 255",
         Crafted({"object TWirePanel", "  object Mixer0: TMixer",
                  "    TitleLabel = " + QByteArray(200, 'A') + "." + QByteArray(200, 'B'), "  end", "end"}),
         3, 18, "Identifier longer than 255"},
        {"two entries for one knob",
         Crafted({"object TWirePanel", "  object Mixer0: TMixer", "    object Level1: TSmallKnob", "      Value = 5",
                  "    end", "    object Level1: TSmallKnob", "      Value = 7", "    end", "  end", "end"}),
         6, 5, "Level1 is given twice"},
        {"two Connections in one block",
         Crafted({"object TWirePanel", "  Connections = ('Mixer0.Out Mixer1.In1')",
                  "  Connections = ('Mixer1.Out Mixer0.In1')", "  object Mixer0: TMixer", "  end",
                  "  object Mixer1: TMixer", "  end", "end"}),
         3, 3, "Connections is given twice"},
        {"one property twice", Crafted({"object TWirePanel", "  object Mixer0: TMixer", "    Left = 0",
                                        "    left = 250", "  end", "end"}),
         4, 5, "left is given twice"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        Write(File("bad.pch"), c.Patch);
        try {
            Panel->LoadFromFile(File("bad.pch"));
            ADD_FAILURE() << "loaded";
        } catch (const EStreamError &e) {
            EXPECT_EQ(e.Line(), c.Line);
            EXPECT_EQ(e.Column(), c.Column);
            EXPECT_TRUE(e.Message().contains(QLatin1String(c.Says))) << qPrintable(e.Message());
            // The name in the patch may be 10 MB long, so the text must not carry it whole.
            EXPECT_LT(std::strlen(e.what()), 300u) << "a name is quoted short";
        }
        EXPECT_EQ(ModuleList(), modules);
        EXPECT_EQ(Wires(), wires);
        EXPECT_EQ(Panel->FileName(), "keep.pch");
    }
    // A long name set in code is refused too, and quoted short.
    try {
        Panel->GetModule(0)->SetName(QString(100000, u'N'));
        ADD_FAILURE();
    } catch (const EComponentError &e) {
        EXPECT_LT(std::strlen(e.what()), 300u);
    }
}

// A FIFO (or a device, or a folder) as the patch or as the module library is refused at once: no
// open that waits for a writer.
TEST_F(PatchTest, SpecialFilesAreRefusedWithoutWaiting) {
    BuildPatch();
    const QString good = File("good.pch");
    Panel->SaveToFile(good);
    Panel->SetFileName("keep.pch");
    const QStringList modules = ModuleList(), wires = Wires();
    const QString fifo = File("fifo");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Should a load wait on the FIFO, a writer comes after a while and lets it go on: the test ends
    // either way, and says so.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false, rescued = false;
    // From here to the join only non-fatal checks may be used: an early return would destroy a
    // thread that is still joinable, and that ends the program.
    std::thread rescuer([&] {
        std::unique_lock lock(mutex);
        while (!finished) {
            // False means that three seconds passed with the loads still not finished; the loop
            // then tries the FIFO and waits again.
            if (!done.wait_for(lock, std::chrono::seconds(3), [&] { return finished; })) {
                // Opening a FIFO for writing without blocking fails while nobody has it open for
                // reading. A valid descriptor therefore shows that a load is holding the FIFO, and
                // opening it lets a waiting reader go on.
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    rescued = true;
                    ::close(fd);
                }
            }
        }
    });
    struct Case {
        const char *Name;
        QString Patch, Library;
    };
    const QString library = ModuleLibraryFile();
    const Case cases[] = {
        {"FIFO as patch", fifo, library},     {"device as patch", "/dev/null", library},
        {"folder as patch", Dir.path(), library}, {"FIFO as library", good, fifo},
        {"device as library", good, "/dev/zero"}, {"folder as library", good, Dir.path()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SetModuleLibraryFile(c.Library);
        QString error;
        try {
            Panel->LoadFromFile(c.Patch);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(error.contains("not a regular file") || error.contains("it is a folder")) << qPrintable(error);
        EXPECT_EQ(ModuleList(), modules);
        EXPECT_EQ(Wires(), wires);
        EXPECT_EQ(Panel->FileName(), "keep.pch");
    }
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot slip in between the thread's test of the flag
        // and its wait, where the notification would be lost.
        finished = true;
    }
    done.notify_all();
    // Joining comes before rescued is read, since the thread writes that flag.
    rescuer.join();
    EXPECT_FALSE(rescued) << "a load waited on the FIFO until a writer came";
    // The last row left a folder set as the library.
    SetModuleLibraryFile(library);
}

TEST_F(PatchTest, DeletingModulesRefreshesTheWiresOnce) {
    BuildPatch();
    // Four modules and three wires go, but the overlay is to be refreshed once for the whole
    // deletion, not for each wire or module.
    const int updates = Panel->Overlay()->UpdateCount();
    Panel->DeleteAllModules();
    EXPECT_EQ(Panel->WireCount(), 0);
    EXPECT_EQ(Panel->Overlay()->UpdateCount(), updates + 1);
}

} // namespace
