// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership, destruction order, notifications and names of components.
#include "TestComponents.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

// Checks how components own, name and announce one another, and who deletes whom, with test parts
// that write their destruction and, on request, their notifications to a shared Journal(). Named()
// makes a part through Create, with an owner and a widget parent that may differ or be null, and
// then names it so that its journal lines can be told apart. The journal outlives a test, so the
// fixture clears it before each one, and tests clear it again after their setup where exact lists
// are compared. Parts without owner or parent have to be freed by the test.
TTestPart *Named(TComponent *owner, QWidget *parent, const QString &name) {
    TTestPart *p = Create<TTestPart>(owner, parent);
    p->SetName(name);
    return p;
}

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override { Journal().clear(); }
};

TEST_F(ComponentTest, OwnerAndParentMayDifferAndEitherGoesFirst) {
    struct Case {
        const char *what;
        bool ownerFirst;
        bool useFree;
    };
    // useFree matters only when the owner goes first: the parent is a plain QWidget and is simply
    // deleted.
    for (const Case &c : {Case{"owner deleted first", true, false}, Case{"owner freed first", true, true},
                          Case{"parent deleted first", false, false}}) {
        SCOPED_TRACE(c.what);
        Journal().clear();
        auto *owner = Named(nullptr, nullptr, "Owner");
        auto *parent = new QWidget;
        auto *child = Named(owner, parent, "Child");
        // A QPointer turns null when its object is destroyed, so the child's end can be checked
        // without touching freed memory.
        QPointer<TTestPart> guard(child);
        EXPECT_EQ(child->Owner(), owner);
        EXPECT_EQ(child->parentWidget(), parent);
        if (c.ownerFirst) {
            if (c.useFree)
                owner->Free();
            else
                delete owner;
            EXPECT_TRUE(guard.isNull());
            EXPECT_TRUE(parent->children().isEmpty()); // it left its parent too
            delete parent;
        } else {
            delete parent;
            EXPECT_TRUE(guard.isNull());
            EXPECT_EQ(owner->ComponentCount(), 0); // it left its owner's list
            delete owner;
        }
        // Both the owner and the parent would delete the child. A count of one shows that the
        // child was destroyed by whichever went first and that the other did not try again.
        EXPECT_EQ(Journal().filter("destroy Child").size(), 1) << Journal().join('\n').toStdString();
    }
}

TEST_F(ComponentTest, OwnedComponentsGoLastFirstWhileTheOwnerIsStillWhole) {
    // A part being destroyed still finds its owner whole and its parents in place, whichever way
    // the owner goes: freed, deleted as made by Create, or deleted with a plain widget parent.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Journal().clear();
        auto *window = new QWidget;
        // The panel has no owner, only the window as widget parent, so in the third way Qt's
        // deletion of child widgets is what destroys it.
        auto *panel = Named(nullptr, window, "Panel");
        QStringList seen;
        for (const char *n : {"A", "B", "C"}) {
            auto *part = Named(panel, panel, n);
            // The callback runs while the part is being destroyed and reads the panel through a
            // plain pointer, so the owner has to outlive its parts. The last field walks from the
            // part to the panel to the window.
            part->OnDestroy = [&seen, panel](TTestPart *p) {
                seen << QStringLiteral("%1 owner=%2 alive=%3 window=%4")
                            .arg(p->Name(), p->Owner() ? "set" : "none", panel->Alive ? "yes" : "no",
                                 p->parentWidget() && p->parentWidget()->parentWidget() ? "yes" : "no");
            };
        }
        if (way == 0)
            panel->Free();
        else if (way == 1)
            delete panel;
        else
            delete window;
        // Each part has already left its owner's list when its own destructor runs, but the owner
        // is alive and the part is still placed in the window.
        EXPECT_EQ(seen, QStringList({"C owner=none alive=yes window=yes", "B owner=none alive=yes window=yes",
                                     "A owner=none alive=yes window=yes"}));
        EXPECT_EQ(Journal(), QStringList({"destroy C", "destroy B", "destroy A", "destroy Panel"}));
        // In the third way the window is already gone; in the other two it has lost its panel and
        // is still to be deleted.
        if (way != 2)
            delete window;
    }
}

TEST_F(ComponentTest, PlainNewAndDeleteStillDeletesOwnedOnce) {
    auto *owner = new TTestPart; // not made by Create: its owned parts go in ~TComponent
    owner->SetName("Owner");
    auto *a = Named(owner, owner, "A");
    QPointer<TTestPart> guard(a);
    delete owner;
    EXPECT_TRUE(guard.isNull());
    // The order is the reverse of that for parts made by Create: the destructor of the derived
    // class runs before ~TComponent, so the owner reports its end before A is deleted.
    EXPECT_EQ(Journal(), QStringList({"destroy Owner", "destroy A"}));
}

TEST_F(ComponentTest, NotificationsReachTheOwnerAndWhatItOwnsBeforeRemoval) {
    auto *owner = Named(nullptr, nullptr, "Owner");
    owner->RecordNotifications = true;
    auto *sibling = Named(owner, owner, "Sibling");
    sibling->RecordNotifications = true;
    // Making Sibling was itself announced to Owner, so the journal is cleared to leave only what
    // concerns X.
    Journal().clear();
    auto *x = Named(nullptr, nullptr, "X");
    owner->InsertComponent(x);
    x->Free();
    // Each notice goes to the owner first and then to what it owns. "owned here" tells whether the
    // receiver owns the component at that moment, so it is yes for Owner and no for Sibling.
    EXPECT_EQ(Journal(), QStringList({
                             "Owner: insert X (owned here: yes)",
                             "Sibling: insert X (owned here: no)",
                             "Owner: remove X (owned here: yes)", // announced while still owned
                             "Sibling: remove X (owned here: no)",
                             "destroy X",
                         }));
    // Moving ownership announces removal from the old owner and insertion at the new.
    auto *other = Named(nullptr, nullptr, "Other");
    other->RecordNotifications = true;
    Journal().clear();
    other->InsertComponent(sibling);
    // Sibling records notifications as well but gets no line about its own move.
    EXPECT_EQ(Journal(), QStringList({"Owner: remove Sibling (owned here: yes)",
                                      "Other: insert Sibling (owned here: yes)"}));
    EXPECT_EQ(owner->ComponentCount(), 0);
    EXPECT_EQ(sibling->Owner(), other);
    owner->Free();
    other->Free();
}

TEST_F(ComponentTest, ReferencesAreClearedWhenTheirTargetGoes) {
    auto *owner = Named(nullptr, nullptr, "Owner");
    auto *a = Named(owner, owner, "A");
    auto *b = Named(owner, owner, "B");
    // A and B share an owner, so A hears of B's removal without having to ask for it.
    a->SetPartner(b);
    Journal().clear();
    b->Free();
    EXPECT_EQ(a->Partner(), nullptr);
    EXPECT_TRUE(Journal().contains("A.Partner := nil")); // through the setter, not only a null pointer
    // Across owners, after FreeNotification.
    auto *elsewhere = Named(nullptr, nullptr, "Elsewhere");
    auto *c = Named(elsewhere, elsewhere, "C");
    a->SetPartner(c);
    // C belongs to another owner, whose announcements do not reach A by themselves; this call asks
    // for the notice that lets A drop its reference.
    a->FreeNotification(c);
    Journal().clear();
    elsewhere->Free();
    EXPECT_EQ(a->Partner(), nullptr);
    EXPECT_TRUE(Journal().contains("A.Partner := nil"));
    owner->Free();
}

TEST_F(ComponentTest, NamesAreUniqueWithinTheOwnerRegardlessOfCase) {
    auto *owner = Named(nullptr, nullptr, "Owner");
    auto *a = Named(owner, owner, "Display1");
    Named(owner, owner, "");
    Named(owner, owner, ""); // "" any number of times
    EXPECT_EQ(owner->FindComponent("DISPLAY1"), a);
    // Two components have an empty name by now, yet a search for "" finds neither.
    EXPECT_EQ(owner->FindComponent(""), nullptr);
    auto *b = Named(owner, owner, "Other");
    struct Case {
        QString name;
        const char *error;
    };
    // The cases run in order on the same component: it is renamed to _ok2 and then back to Other,
    // which shows that a name given up can be taken again. The error quotes the name asked for,
    // display1, not the existing Display1.
    for (const Case &c : {Case{"display1", "A component named display1 already exists"},
                          Case{"1abc", "'1abc' is not a valid component name"},
                          Case{"a b", "'a b' is not a valid component name"},
                          Case{"a.b", "'a.b' is not a valid component name"}, Case{"_ok2", nullptr},
                          Case{"Other", nullptr}}) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.error) {
            try {
                b->SetName(c.name);
                // Reached only if SetName did not throw; without it a missing error would pass
                // unnoticed.
                ADD_FAILURE() << "no error";
            } catch (const EComponentError &e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            b->SetName(c.name);
            EXPECT_EQ(b->Name(), c.name);
        }
    }
    // A taken name also stops an insertion, and the component stays where it was.
    auto *stray = Named(nullptr, nullptr, "DISPLAY1");
    // Without an owner the stray could take any valid name, so the clash arises only on insertion.
    // The refusal must leave its owner null, and the test then has to free it.
    EXPECT_THROW(owner->InsertComponent(stray), EComponentError);
    EXPECT_EQ(stray->Owner(), nullptr);
    stray->Free();
    // Same name under different owners is fine.
    auto *other = Named(nullptr, nullptr, "Other");
    EXPECT_NO_THROW(Named(other, other, "Display1"));
    other->Free();
    owner->Free();
}

TEST_F(ComponentTest, OwnershipCannotLoop) {
    auto *a = Named(nullptr, nullptr, "A");
    auto *b = Named(a, a, "B");
    // A already owns B, so this would make each the owner of the other, and neither could be
    // destroyed first. A component owning itself is refused for the same reason.
    EXPECT_THROW(b->InsertComponent(a), EComponentError);
    EXPECT_THROW(a->InsertComponent(a), EComponentError);
    // The refused calls changed nothing, so freeing A still takes B with it.
    a->Free();
}

TEST_F(ComponentTest, RegistryFindsByNameAndRefusesAbstractClasses) {
    // The registry is global: this needs the class to be unregistered at the start, and the test
    // leaves it that way. GetClass answers null for an unknown name, where FindClass throws.
    EXPECT_EQ(GetClass("TTestPart"), nullptr);
    try {
        FindClass("TTestPart");
        ADD_FAILURE();
    } catch (const EClassNotFound &e) {
        EXPECT_STREQ(e.what(), "Class TTestPart not found");
    }
    RegisterClass(TTestPart::StaticClass());
    RegisterClass(TTestPart::StaticClass()); // counted
    EXPECT_EQ(&FindClass("ttestpart"), &TTestPart::StaticClass());
    // After two registrations the first removal only lowers the count, so the class is still
    // found; the second one takes it out.
    UnRegisterClass(TTestPart::StaticClass());
    EXPECT_NE(GetClass("TTestPart"), nullptr);
    UnRegisterClass(TTestPart::StaticClass());
    EXPECT_EQ(GetClass("TTestPart"), nullptr);
    EXPECT_TRUE(TTestHolder::StaticClass().InheritsFrom(TTestPart::StaticClass()));
    EXPECT_EQ(TTestHolder::StaticClass().Parent(), &TTestPart::StaticClass());
    EXPECT_THROW(TControlClass().Create(), EComponentError);
}

} // namespace
