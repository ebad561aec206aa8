// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small component classes for the tests of the component model and its streaming.

#include "ClassRegistry.h"
#include "Component.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <ostream>

// Gives the tests printable strings, a shared journal and two components that write down what
// happens to them. TTestPart is both widget and component: its setters, notifications, loading and
// destruction add lines to the one journal, so a test can check the order of events across several
// parts. TTestHolder makes a further part in its constructor.
inline void PrintTo(const QString &s, std::ostream *os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &s, std::ostream *os) {
    *os << '\n' << s.toStdString();
}

// Everything that happens, in order, for checking notifications and destruction.
inline QStringList &Journal() {
    // One list serves the whole process, so lines pile up from test to test until someone clears
    // it.
    static QStringList j;
    return j;
}

class TTestPart : public QWidget, public TComponent {
    KORVANE_COMPONENT(TTestPart)
public:
    explicit TTestPart(QWidget *parent = nullptr) : QWidget(parent), TComponent(this) {}
    ~TTestPart() override {
        Alive = false;
        // Runs before the base destructors, so Name() still answers here and OnDestroy gets a part
        // whose members are all intact.
        Journal() << QStringLiteral("destroy %1").arg(Name());
        if (OnDestroy)
            OnDestroy(this);
    }

    int Level() const { return FLevel; }
    void SetLevel(int v) { FLevel = v; }
    QString Text() const { return FText; }
    void SetText(const QString &v) { FText = v; }
    TColor Paint() const { return FPaint; }
    void SetPaint(TColor v) { FPaint = v; }
    TTestPart *Partner() const { return FPartner; }
    void SetPartner(TTestPart *p) {
        FPartner = p;
        Journal() << QStringLiteral("%1.Partner := %2").arg(Name(), p ? p->Name() : QStringLiteral("nil"));
    }
    unsigned Styles() const { return FStyles; }
    void SetStyles(unsigned v) { FStyles = v; }
    QStringList Lines;

    void Notification(TComponent *c, TOperation op) override {
        if (RecordNotifications) // before passing it down, to see the order it travels in
            Journal() << QStringLiteral("%1: %2 %3 (owned here: %4)")
                             .arg(Name(), op == opInsert ? "insert" : "remove", c->Name(),
                                  c->Owner() == this ? "yes" : "no");
        TComponent::Notification(c, op);
    }
    void Loaded() override {
        TComponent::Loaded();
        ++LoadedCount;
        // Shows which partner was set by the time loading ended; "nil" means the reference was
        // still empty then.
        Journal() << QStringLiteral("loaded %1 partner=%2").arg(Name(), FPartner ? FPartner->Name() : "nil");
    }

    bool Alive = true;
    bool RecordNotifications = false;
    int LoadedCount = 0;
    std::function<void(TTestPart *)> OnDestroy;

private:
    int FLevel = 0;
    QString FText;
    TColor FPaint = clWhite;
    // A QPointer turns null when the partner is destroyed, so Partner() gives null then and not a
    // dangling pointer.
    QPointer<TTestPart> FPartner;
    unsigned FStyles = 0;
};

// A part whose constructor makes a part of its own that is not written.
class TTestHolder : public TTestPart {
    KORVANE_COMPONENT(TTestHolder)
public:
    explicit TTestHolder(QWidget *parent = nullptr) : TTestPart(parent) {
        Inner = Create<TTestPart>(this, this);
        Inner->SetStreamed(false);
    }
    TTestPart *Inner;
};
