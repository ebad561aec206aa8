// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wire panel in a shown window with the example modules and their library, and helpers to
// place modules and read the panel back.

#include "Connector.h"
#include "ExampleModules.h"
#include "Knob.h"
#include "Labels.h"
#include "Module.h"
#include "PatchStream.h"
#include "WireBox.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

class PlaygroundFixture : public ::testing::Test {
protected:
    // Classes and library file come first because Add needs both. The message hook captures this,
    // so it must not outlive the fixture. If the box is never exposed, the assertion returns with
    // Panel still null, and gtest skips the test body but still calls TearDown.
    void SetUp() override {
        RegisterExampleModules();
        SetModuleLibraryFile(QStringLiteral(MODULES_RES));
        Messages.clear();
        SetPatchMessageHook([this](QWidget *, const QString &text) { Messages << text; });
        Box = Create<TWireBox>(nullptr, nullptr);
        Box->resize(700, 400);
        Box->show();
        // Keyboard focus goes only to widgets of the active window, and tests that check the focus
        // rely on it.
        QApplication::setActiveWindow(Box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Box));
        Panel = Box->WirePanel();
    }
    void TearDown() override {
        // The box has no owner, so it is freed here, while its modules' classes are still
        // registered.
        if (Box)
            Box->Free();
        SetPatchMessageHook({});
        SetModuleLibraryFile({});
        UnRegisterExampleModules();
    }
    // The panel owns the module, which is how Jack finds it again by the name set here.
    TCustomModule *Add(const char *cls, const QString &name, QPoint at) {
        TCustomModule *m =
            TCustomModule::CreateFromFile(FindClass(cls), Panel, Panel, 0, ModuleLibraryFile());
        m->SetName(name);
        m->move(at);
        m->show();
        return m;
    }
    // Null when the module or the connector is not there, or is of another type.
    TConnector *Jack(const QString &module, const QString &name) const {
        auto *m = dynamic_cast<TCustomModule *>(Panel->FindComponent(module));
        return m ? dynamic_cast<TConnector *>(m->FindComponent(name)) : nullptr;
    }
    QString File(const QString &name) const { return Dir.filePath(name); }
    // A failed open ends only this helper: the test is marked failed but runs on.
    static void Write(const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An empty result can also mean that the file could not be opened.
    static QByteArray Read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // "Osc0.Out Filter0.In" per wire, in the layer's order.
    QStringList Wires() const {
        QStringList out;
        for (int i = 0; i < Panel->WireCount(); ++i)
            out << QStringLiteral("%1.%2 %3.%4")
                       .arg(Panel->WireSrc(i)->Owner()->Name(), Panel->WireSrc(i)->Name(),
                            Panel->WireDst(i)->Owner()->Name(), Panel->WireDst(i)->Name());
        return out;
    }
    // One row per module, in the panel's order: Osc0 at 900,0 starts "Osc0 TOscillator 900,0 " and
    // ends with its title.
    QStringList ModuleList() const {
        QStringList out;
        for (int i = 0; i < Panel->ModuleCount(); ++i) {
            TCustomModule *m = Panel->GetModule(i);
            out << QStringLiteral("%1 %2 %3,%4 %5")
                       .arg(m->Name(), m->ClassName())
                       .arg(m->x())
                       .arg(m->y())
                       .arg(m->Title());
        }
        return out;
    }

    QTemporaryDir Dir;
    TWireBox *Box = nullptr;
    TWirePanel *Panel = nullptr;
    QStringList Messages;
};
