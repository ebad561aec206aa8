// SPDX-License-Identifier: GPL-3.0-or-later
// Connectors, wires and the wire panel through real widgets and the mouse.
#include "WiringTestUtil.h"

#include "ComponentStream.h"
#include "WireBox.h"

#include <QScrollArea>
#include <QScrollBar>

#include <pthread.h>

#include <functional>
#include <stdexcept>

namespace {
// Keeps the questions put to a panel's change handler in the order they were asked. The connector
// pointers are borrowed, so entries are only good for comparing once a jack may have been freed.
struct TChangeLog {
    struct Entry {
        TConnectOp Op;
        TConnector *Src, *Dst;
    };
    std::vector<Entry> Entries;
};
} // namespace

// Puts two modules side by side, M1 starting where the 250 pixel wide M0 ends. No jacks are joined
// at the start, so each test builds its own nets. M1 has two inputs so that nets made of inputs
// alone, including a ring of three, can be formed with In0.
class ConnectorTest : public WiringWindow {
protected:
    void SetUp() override {
        WiringWindow::SetUp();
        M0 = AddModule(0, 0, QStringLiteral("M0"));
        M1 = AddModule(250, 0, QStringLiteral("M1"));
        Out0 = AddJack<TOutput>(M0, 200, 30, QStringLiteral("Out"));
        In0 = AddJack<TInput>(M0, 20, 30, QStringLiteral("In"));
        Out1 = AddJack<TOutput>(M1, 200, 30, QStringLiteral("Out"));
        In1 = AddJack<TInput>(M1, 20, 30, QStringLiteral("In"));
        In1b = AddJack<TInput>(M1, 60, 30, QStringLiteral("In2"));
        // New jacks are blue; a red Out1 lets a test tell from a colour which output drives a net.
        Out1->SetWireColor(clRed);
    }
    // Starts recording from here on, so tests that first build a net with ConnectTo call this
    // afterwards to keep the set-up out of the log. The handler leaves its bool argument alone and
    // so refuses nothing. It replaces a handler set earlier.
    void Log() {
        Panel->OnConnectionChange = [this](TWirePanel *sender, TConnectOp op, TConnector *src,
                                           TConnector *dst, bool &) {
            EXPECT_EQ(sender, Panel);
            Changes.Entries.push_back({op, src, dst});
        };
    }
    TModule *M0 = nullptr, *M1 = nullptr;
    TConnector *Out0 = nullptr, *In0 = nullptr, *Out1 = nullptr, *In1 = nullptr, *In1b = nullptr;
    TChangeLog Changes;
};

TEST_F(ConnectorTest, DragFromUndrivenInputOntoOutputConnectsWithCursorsAndLine) {
    Log();
    Press(Centre(In1));
    EXPECT_TRUE(In1->Dragging());
    EXPECT_EQ(ScreenCursor(), crWireDrag);
    // The press alone already starts the drag and draws its line; no movement is needed.
    EXPECT_EQ(ShownLines(), 1);
    Move(Centre(In1) + QPoint(-40, 0)); // over the module face: no target
    EXPECT_EQ(ScreenCursor(), crWireDrag);
    EXPECT_EQ(ShownLines(), 1) << "the old line is erased as the new one is drawn";
    Move(Centre(Out0));
    EXPECT_EQ(ScreenCursor(), crWireInsert);
    Release(Centre(Out0));
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(ShownLines(), 0);
    EXPECT_FALSE(In1->Dragging());
    ASSERT_TRUE(In1->IsConnectedTo(Out0));
    ASSERT_TRUE(Out0->IsConnectedTo(In1));
    EXPECT_TRUE(In1->Connected() && Out0->Connected());
    ASSERT_EQ(Panel->WireCount(), 1);
    EXPECT_EQ(Panel->WireSrc(0), Out0) << "the output side is the wire's source";
    EXPECT_EQ(Panel->WireDst(0), In1);
    // The whole gesture asks the handler once, although both jacks end up holding a link.
    ASSERT_EQ(Changes.Entries.size(), 1u);
    EXPECT_EQ(Changes.Entries[0].Op, coConnect);
    // The handler and the wire use different orders: the handler gets (In1, Out0), dragged jack
    // first, while the wire runs from Out0 to In1, output first.
    EXPECT_EQ(Changes.Entries[0].Src, In1) << "aSrc is the dragged connector";
    EXPECT_EQ(In1->NetColor(), clBlue);
    // A module's selection is untouched by a press on its jack, and the module did not move.
    EXPECT_FALSE(M1->Selected());
    EXPECT_EQ(M1->pos(), QPoint(250, 0));
}

// In0 is driven by Out0 and In1 by Out1, so joining the two inputs would put two outputs into one
// net. The target is turned down before the handler is asked, which is why the log stays empty.
TEST_F(ConnectorTest, DrivenNetsAreNotJoinedByAnOrdinaryDrag) {
    Out0->ConnectTo(In0);
    Out1->ConnectTo(In1);
    Log();
    Press(Centre(In0));
    Move(Centre(In1));
    EXPECT_EQ(ScreenCursor(), crWireDrag) << "a refusing target keeps the drag cursor";
    Release(Centre(In1));
    EXPECT_FALSE(In0->IsConnectedTo(In1));
    EXPECT_TRUE(Changes.Entries.empty());
    EXPECT_EQ(Panel->WireCount(), 2);
}

TEST_F(ConnectorTest, DropsThatDoNothing) {
    Log();
    // An offset of (2, 1) from the centre is still inside the 10 by 10 jack.
    Drag(Centre(In1), Centre(In1) + QPoint(2, 1)); // on itself
    Drag(Centre(In1), QPoint(600, 300));           // on empty panel surface
    EXPECT_TRUE(In1->Connections().empty());
    EXPECT_TRUE(Changes.Entries.empty());
    In1->ConnectTo(Out0);
    // The ConnectTo above was logged as well; without this the next check would see its entry.
    Changes.Entries.clear();
    Drag(Centre(In1), Centre(Out0)); // already joined: asks nothing
    EXPECT_TRUE(Changes.Entries.empty());
    EXPECT_EQ(In1->Connections().size(), 1u);
    EXPECT_EQ(Panel->WireCount(), 1);
}

// A double press starts a multi drag, which carries the links of the pressed jack instead of
// adding a new one.
TEST_F(ConnectorTest, DoubleClickDragFromOutputMovesConnectionsLastFirst) {
    Out0->ConnectTo(In0);
    In1->ConnectTo(Out0);
    // Out1 becomes yellow so that the final net colour can only come from the new output.
    Out1->SetWireColor(clYellow);
    Log();
    DoublePress(Centre(Out0));
    EXPECT_TRUE(Out0->MultiDrag());
    EXPECT_EQ(ScreenCursor(), crWireMultiDrag);
    Move(Centre(Out1));
    EXPECT_EQ(ScreenCursor(), crWireMultiInsert) << "a multi drag from an output may end on another output";
    Release(Centre(Out1));
    EXPECT_TRUE(Out0->Connections().empty());
    EXPECT_TRUE(Out1->IsConnectedTo(In0) && Out1->IsConnectedTo(In1));
    // Each of the two links is moved on its own, by a coDisconnect from Out0 followed by a
    // coConnect to Out1, which makes four questions. In1 was joined last and goes first. Out0 is
    // reported as source even for the link that In1 asked for.
    ASSERT_EQ(Changes.Entries.size(), 4u);
    const TChangeLog::Entry expected[] = {
        {coDisconnect, Out0, In1}, {coConnect, Out1, In1}, {coDisconnect, Out0, In0}, {coConnect, Out1, In0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Changes.Entries[i].Op, expected[i].Op) << i;
        EXPECT_EQ(Changes.Entries[i].Src, expected[i].Src) << i;
        EXPECT_EQ(Changes.Entries[i].Dst, expected[i].Dst) << i;
    }
    EXPECT_EQ(In0->NetColor(), clYellow);
    EXPECT_TRUE(Out0->MultiDrag()) << "kept until the next left press";
}

// Ending a multi drag where there is no jack drops the carried links, while an ordinary drag
// ending there changes nothing.
TEST_F(ConnectorTest, DoubleClickDragOverEmptySpaceDisconnectsEverything) {
    Out0->ConnectTo(In0);
    Out0->ConnectTo(In1);
    DoublePress(Centre(Out0));
    Move(QPoint(600, 300));
    Release(QPoint(600, 300));
    EXPECT_TRUE(Out0->Connections().empty());
    EXPECT_FALSE(Out0->Connected() || In0->Connected() || In1->Connected());
    EXPECT_EQ(Panel->WireCount(), 0);
    // On itself it does nothing.
    Out0->ConnectTo(In0);
    // The release comes with no move in between, so the drag ends on the jack it started from and
    // the link must survive.
    DoublePress(Centre(Out0));
    Release(Centre(Out0));
    EXPECT_TRUE(Out0->IsConnectedTo(In0));
}

TEST_F(ConnectorTest, DisabledJackIsFoundAsDropTargetButLetsPressesThrough) {
    In1->setEnabled(false);
    // The lookup takes a global position and must find the jack although it is disabled, since a
    // drop relies on it.
    EXPECT_EQ(TConnector::ConnectorAt(Host.mapToGlobal(Centre(In1)), &Host), In1);
    Drag(Centre(Out0), Centre(In1));
    EXPECT_TRUE(Out0->IsConnectedTo(In1)) << "the wire layer above it is passed over too";
    Press(Centre(In1));
    EXPECT_FALSE(In1->Dragging());
    EXPECT_TRUE(M1->Selected()) << "the press went to the module beneath";
    Release(Centre(In1));
}

TEST_F(ConnectorTest, WireColourShowsInPicturesDotsAndWires) {
    Out0->ConnectTo(In1);
    // The baseline is read after connecting, because adding the wire may itself have refreshed the
    // layer.
    const int updates = Panel->Overlay()->UpdateCount();
    Out0->SetWireColor(clYellow);
    EXPECT_GT(Panel->Overlay()->UpdateCount(), updates);
    // The picture is chosen while painting, and repaint() paints at once, so Bitmap() can be
    // checked on the next line.
    Out0->repaint();
    EXPECT_EQ(Out0->Bitmap(), KitBitmap(17));
    In1->repaint();
    EXPECT_EQ(In1->Bitmap(), KitBitmap(14)) << "an input keeps its own colour's picture";
    // Out0 drives this net, so the dot on the blue In1 turns yellow while In1 keeps its blue
    // picture, number 14.
    const QColor dot = Pixel(Centre(In1));
    EXPECT_EQ(dot, ColorToQColor(clYellow)) << "the input's dot takes its net's colour";
    const int again = Panel->Overlay()->UpdateCount();
    Out0->SetWireColor(clYellow);
    EXPECT_EQ(Panel->Overlay()->UpdateCount(), again) << "an equal value does nothing";
}

// Three inputs joined in a circle: In0 to In1 to In1b and back to In0. A walk over the net has to
// remember which jacks it has visited or it would never end.
TEST_F(ConnectorTest, RingEndsAndHighlightsEachOnceWithOneWireRefresh) {
    In0->ConnectTo(In1);
    In1->ConnectTo(In1b);
    In1b->ConnectTo(In0);
    EXPECT_EQ(In0->FindOutput(), nullptr);
    const int updates = Panel->Overlay()->UpdateCount();
    In0->SetHighlighted(true);
    EXPECT_TRUE(In0->Highlighted() && In1->Highlighted() && In1b->Highlighted());
    EXPECT_FALSE(Out0->Highlighted());
    // Three jacks change state but the wire layer is refreshed once, so the refresh belongs to the
    // whole walk and not to the single jack.
    EXPECT_EQ(Panel->Overlay()->UpdateCount(), updates + 1);
    for (int i = 0; i < Panel->WireCount(); ++i)
        EXPECT_TRUE(Panel->Overlay()->Wire(i).Highlighted);
    // Clearing starts from a different jack than setting did; any member of the ring reaches the
    // others.
    In1->SetHighlighted(false);
    EXPECT_FALSE(In0->Highlighted() || In1->Highlighted() || In1b->Highlighted());
}

// The answer is given through the bool reference: setting it to false must stop the connection
// before either jack or the panel records it.
TEST_F(ConnectorTest, RefusingHandlerLeavesNoWireAndNoConnection) {
    TConnector *asked = nullptr;
    Panel->OnConnectionChange = [&](TWirePanel *, TConnectOp, TConnector *src, TConnector *, bool &doIt) {
        asked = src;
        doIt = false;
    };
    Drag(Centre(In1), Centre(Out0));
    EXPECT_EQ(asked, In1);
    EXPECT_TRUE(In1->Connections().empty() && Out0->Connections().empty());
    EXPECT_EQ(Panel->WireCount(), 0);
}

// The exception starts inside mouse handling, and Qt does not support exceptions passing through
// its event delivery. It therefore has to be caught on the way and turned into a report, with the
// drag state, highlight, cursor and line all put back.
TEST_F(ConnectorTest, ErrorOfTheHandlerDuringADragIsReportedAndTheDragEnds) {
    Panel->OnConnectionChange = [](TWirePanel *, TConnectOp, TConnector *, TConnector *, bool &) {
        throw std::runtime_error("no cables today");
    };
    Drag(Centre(In1), Centre(Out0));
    ASSERT_EQ(Reported.size(), 1u);
    EXPECT_TRUE(Reported[0].contains("no cables today"));
    EXPECT_FALSE(In1->Dragging() || In1->Highlighted());
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_EQ(ShownLines(), 0);
}

// DisconnectAll, MoveConnectionsTo and destruction with a handler that refuses or throws.
struct TRefuseCase {
    // Becomes the last part of the generated test name, so it must be unique among the cases and
    // hold only letters, digits or underscores.
    const char *Name;
    bool Throw;
};
class ConnectorRefusalTest : public ConnectorTest, public ::testing::WithParamInterface<TRefuseCase> {
protected:
    // Installs a handler that objects to disconnections only; connections still pass. The flag is
    // captured by value because the handler lives on after this function returns.
    void Refuse() {
        const bool throws = GetParam().Throw;
        Panel->OnConnectionChange = [throws](TWirePanel *, TConnectOp op, TConnector *, TConnector *,
                                             bool &doIt) {
            if (op != coDisconnect)
                return;
            if (throws)
                throw std::runtime_error("refused by throwing");
            doIt = false;
        };
    }
};

// A refusal is respected while the jack lives, but destruction has to cut the links regardless, or
// the other jacks and the wires would point at freed memory.
TEST_P(ConnectorRefusalTest, DisconnectAllAndMoveEndAndDestructionLeavesNoLink) {
    Out0->ConnectTo(In0);
    Out0->ConnectTo(In1);
    Refuse();
    if (GetParam().Throw) {
        // The first question already throws, so neither call gets as far as removing a link, and
        // both links are still there for the count below.
        EXPECT_THROW(Out0->DisconnectAll(), std::runtime_error);
        EXPECT_THROW(Out0->MoveConnectionsTo(Out1), std::runtime_error);
    } else {
        Out0->DisconnectAll(); // ends although every disconnection is refused
        Out0->MoveConnectionsTo(Out1);
        EXPECT_TRUE(Out1->Connections().empty()) << "a refused one is not connected to the target";
    }
    EXPECT_EQ(Out0->Connections().size(), 2u);
    EXPECT_EQ(Panel->WireCount(), 2);
    // The handler still refuses or throws here. Freeing the jack overrides it for both links.
    Out0->Free();
    EXPECT_TRUE(In0->Connections().empty() && In1->Connections().empty());
    EXPECT_FALSE(In0->Connected() || In1->Connected());
    EXPECT_EQ(Panel->WireCount(), 0) << "no wire keeps pointing at the destroyed jack";
    EXPECT_TRUE(Reported.empty()) << "no message box (an event loop) from inside the destructor";
    QApplication::processEvents();
    // Two links were cut and the handler threw for each, hence two reports. They wait for the
    // event loop, so they show up only after processEvents().
    EXPECT_EQ(Reported.size(), GetParam().Throw ? 2u : 0u) << "errors during destruction are reported after it";
    Panel->update();
    QApplication::processEvents(); // paints without touching the dead jack
}

// The lambda turns each case's Name into the test name suffix, so a failure reads as Refusing or
// Throwing instead of 0 or 1.
INSTANTIATE_TEST_SUITE_P(Handlers, ConnectorRefusalTest,
                         ::testing::Values(TRefuseCase{"Refusing", false}, TRefuseCase{"Throwing", true}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(ConnectorAlone, WithoutPanelRefusedExceptWhileDestroyed) {
    auto *a = Create<TInput>(nullptr, nullptr);
    auto *b = Create<TOutput>(nullptr, nullptr);
    // With no panel there is nobody to grant the request, so Connect answers false and adds no
    // link.
    EXPECT_FALSE(a->Connect(b));
    // AddBackLink records one direction only and asks nobody, so a proper link takes both calls.
    a->AddBackLink(b);
    b->AddBackLink(a);
    // Freeing b must remove it from a's list even though no panel takes part.
    b->Free();
    EXPECT_TRUE(a->Connections().empty());
    a->Free();
}

TEST(ConnectorAlone, NewJacksAreTenByTenBlueWithTheirPictures) {
    auto *in = Create<TInput>(nullptr, nullptr);
    auto *out = Create<TOutput>(nullptr, nullptr);
    EXPECT_EQ(in->size(), QSize(10, 10));
    EXPECT_EQ(in->WireColor(), clBlue);
    // These jacks have no window and are not painted, so the picture is chosen by a direct call.
    in->ChooseBitmap();
    out->ChooseBitmap();
    EXPECT_EQ(in->Bitmap(), KitBitmap(14));
    EXPECT_EQ(out->Bitmap(), KitBitmap(15));
    // Each colour has a pair of pictures, the even number for inputs and the odd one for outputs;
    // clRed gives 12 and 13.
    const struct {
        TColor Color;
        int In, Out;
    } table[] = {{clRed, 12, 13}, {clBlue, 14, 15}, {clYellow, 16, 17}, {clLime, 18, 19}};
    for (const auto &row : table) {
        in->SetWireColor(row.Color);
        out->SetWireColor(row.Color);
        in->ChooseBitmap();
        out->ChooseBitmap();
        EXPECT_EQ(in->Bitmap(), KitBitmap(row.In));
        EXPECT_EQ(out->Bitmap(), KitBitmap(row.Out));
    }
    in->Free();
    out->Free();
}

// Large nets: a mesh with every pair joined, and a chain far deeper than a small stack.
namespace {
// The jacks have neither owner nor parent, so the caller must release them, which the tests do
// through FreeAll.
std::vector<TConnector *> MakeInputs(int n) {
    std::vector<TConnector *> v;
    for (int i = 0; i < n; ++i)
        v.push_back(Create<TInput>(nullptr, nullptr));
    return v;
}
// Frees from the back, so in a chain each jack has just one neighbour left to be unlinked from.
// The vector is not emptied, and its pointers must not be used afterwards.
void FreeAll(std::vector<TConnector *> &v) {
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        (*it)->Free();
}
// Runs f on a thread with a 256 KiB stack.
void OnSmallStack(std::function<void()> f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    // pthread_create takes a plain function and one void pointer, so the callable travels on the
    // heap and the thread deletes it after running it.
    auto *job = new std::function<void()>(std::move(f));
    // ASSERT_EQ returns from this helper only, not from the calling test, and it needs a function
    // returning void.
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void *p) -> void * {
                      auto *fn = static_cast<std::function<void()> *>(p);
                      (*fn)();
                      delete fn;
                      return nullptr;
                  },
                  job),
              0);
    // Waiting here is what lets f capture the caller's locals by reference: they outlive the
    // thread, and their results can be read once this function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}
} // namespace

TEST(ConnectorNets, MeshOfThirtyInputsEndsAtOnce) {
    auto net = MakeInputs(30);
    // Thirty jacks give 30 * 29 / 2 = 435 pairs, each linked in both directions.
    for (std::size_t i = 0; i < net.size(); ++i)
        for (std::size_t j = i + 1; j < net.size(); ++j) {
            net[i]->AddBackLink(net[j]);
            net[j]->AddBackLink(net[i]);
        }
    EXPECT_EQ(net[0]->FindOutput(), nullptr); // exponential if every simple path were walked
    auto *out = Create<TOutput>(nullptr, nullptr);
    // The output hangs on the last jack only, so a search starting from net[0] has to go through
    // the mesh to reach it.
    net.back()->AddBackLink(out);
    out->AddBackLink(net.back());
    EXPECT_EQ(net[0]->FindOutput(), out);
    net[5]->SetHighlighted(true);
    for (TConnector *c : net)
        EXPECT_TRUE(c->Highlighted());
    // Adding the output to the vector lets FreeAll release it too, as the first one.
    net.push_back(out);
    FreeAll(net);
}

// A walk that called itself once per jack would have 256 * 1024 / 20000, about 13 bytes, of stack
// for each call. Both the search and the highlighting must therefore keep their pending jacks off
// the call stack.
TEST(ConnectorNets, LongChainOnASmallStack) {
    auto chain = MakeInputs(20000);
    // Writing i + 1 < size() avoids size() - 1, which would wrap around for an empty vector.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        chain[i]->AddBackLink(chain[i + 1]);
        chain[i + 1]->AddBackLink(chain[i]);
    }
    auto *out = Create<TOutput>(nullptr, nullptr);
    chain.back()->AddBackLink(out);
    out->AddBackLink(chain.back()); // links go both ways, as Connect makes them
    TConnector *found = nullptr;
    bool lit = false;
    // The thread only stores results; the expectations are checked after it has been joined.
    OnSmallStack([&] {
        found = chain.front()->FindOutput();
        chain.front()->SetHighlighted(true);
        lit = chain[chain.size() / 2]->Highlighted() && chain.back()->Highlighted();
    });
    EXPECT_EQ(found, out);
    EXPECT_TRUE(lit);
    chain.push_back(out);
    FreeAll(chain);
}

// ---------------------------------------------------------------------------------------------
// Wires and the wire layer

TEST(WireOverlayGeometry, BezierPointsOfTheThreeExamples) {
    // The control points turn with the line. For a length of 100, the first lies 28 along and 10
    // to one side, the second 57 along and 25 to the other, which gives an S shape. Swapping the
    // ends mirrors this: 100 - 28 = 72 and 100 - 57 = 43, with the signs of the side offsets
    // reversed.
    const struct {
        QPoint P0, P3, P1, P2;
    } table[] = {{{0, 0}, {100, 0}, {28, 10}, {57, -25}},
                 {{100, 0}, {0, 0}, {72, -10}, {43, 25}},
                 {{0, 0}, {0, 100}, {-10, 28}, {25, 57}}};
    for (const auto &row : table) {
        QPoint p1, p2;
        TWireOverlay::BezierPoints(row.P0, row.P3, p1, p2);
        EXPECT_EQ(p1, row.P1) << row.P0.x() << "," << row.P0.y();
        EXPECT_EQ(p2, row.P2) << row.P0.x() << "," << row.P0.y();
    }
}

// Same modules and jacks, under a separate suite name for the wire layer.
class WireTest : public ConnectorTest {};

TEST_F(WireTest, SourceRuleOfNewWires) {
    // Output asked by an input: the output is the source.
    In1->ConnectTo(Out0);
    EXPECT_EQ(Panel->WireSrc(0), Out0);
    // Two inputs, no output anywhere: the asking input.
    In0->ConnectTo(In1b);
    // FindWire returns the wire's index, or -1 if the pair has none. Looking it up avoids relying
    // on the order in which wires are stored.
    const int w = Panel->Overlay()->FindWire(In0, In1b);
    ASSERT_GE(w, 0);
    EXPECT_EQ(Panel->WireSrc(w), In0);
    // The other input's net has an output: that input.
    In0->Disconnect(In1b);
    // In0 asks, but In1 is still driven by Out0 from the first step, so the wire starts at In1.
    In0->ConnectTo(In1);
    const int v = Panel->Overlay()->FindWire(In1, In0);
    ASSERT_GE(v, 0) << "found in either direction";
    EXPECT_EQ(Panel->WireSrc(v), In1);
    EXPECT_EQ(Panel->Overlay()->FindWire(In0, Out1), -1);
}

TEST_F(WireTest, DuplicatesAreNotAdded) {
    In1->ConnectTo(Out0);
    // The answer 1 means the connection is allowed, not that a wire was added.
    EXPECT_EQ(Panel->WireMessage(WPM_CONNECT, Out0, In1), 1) << "granted";
    EXPECT_EQ(Panel->WireCount(), 1) << "but no second wire";
    // The same pair with its ends swapped counts as a duplicate, and a null end is ignored.
    Panel->Overlay()->AddWire(In1, Out0);
    Panel->Overlay()->AddWire(nullptr, Out0);
    EXPECT_EQ(Panel->WireCount(), 1);
}

TEST_F(WireTest, WiresEndAtJackCentresAndFollowTheirStyle) {
    In1->ConnectTo(Out0);
    TWireOverlay *layer = Panel->Overlay();
    // Wire shapes are in the layer's own coordinates, so the jack centres are mapped from the host
    // window first.
    const QPoint a = layer->mapFrom(&Host, Centre(Out0));
    const QPoint b = layer->mapFrom(&Host, Centre(In1));
    const QPainterPath curved = layer->WireShape();
    EXPECT_TRUE(curved.contains(a) && curved.contains(b));
    const QPoint mid = (a + b) / 2;
    // At its halfway parameter the curve is (3 * 10 - 3 * 25) / 8, about 5.6 pixels, off a line of
    // length 100. These jacks are 70 apart, so it passes roughly 4 pixels away, beyond what a thin
    // wire covers.
    EXPECT_FALSE(curved.contains(mid)) << "a curve leaves the straight line";
    layer->SetCurvedLines(false);
    EXPECT_TRUE(layer->WireShape().contains(mid));
    const int updates = layer->UpdateCount();
    layer->SetWireThickness(1);
    layer->SetCurvedLines(false);
    EXPECT_EQ(layer->UpdateCount(), updates) << "equal values change nothing";
    layer->SetWireThickness(5);
    // A width of 5 reaches 2.5 pixels to each side of this level wire, so a point 2 below its
    // middle is covered.
    EXPECT_TRUE(layer->WireShape().contains(mid + QPoint(0, 2)));
}

TEST_F(WireTest, ColoursWhiteWhileHighlightedOrUndriven) {
    // With straight wires, the middle between two jack centres lies on the wire and can be sampled
    // for its colour.
    Panel->SetCurvedLines(false);
    Panel->SetWireThickness(3);
    In0->ConnectTo(In1b); // no output: white
    Out1->ConnectTo(In1); // red
    // The two wires share a stretch, from about x = 270 to 310, since all jacks sit at the same
    // height. The sampled middles, near 165 and 360, are outside it.
    const QPoint undriven = (Centre(In0) + Centre(In1b)) / 2;
    const QPoint red = (Centre(Out1) + Centre(In1)) / 2;
    EXPECT_EQ(Pixel(undriven), QColor(Qt::white));
    EXPECT_EQ(Pixel(red), ColorToQColor(clRed));
    Press(Centre(In1));
    // Moving straight down ends the drag on no jack, so the release changes no connection and only
    // the highlight goes away.
    Move(Centre(In1) + QPoint(0, 20));
    EXPECT_EQ(Pixel(red), QColor(Qt::white)) << "the dragged net's wires are white";
    Release(Centre(In1) + QPoint(0, 20));
    EXPECT_EQ(Pixel(red), ColorToQColor(clRed)) << "and take their colour back";
}

TEST_F(WireTest, ShowWiresHidesUnlessHighlighted) {
    In1->ConnectTo(Out0);
    TWireOverlay *layer = Panel->Overlay();
    // The last argument switches visibility: 0 hides the wires of this jack, and the 2 sent
    // further down shows them again, so the value is not limited to 0 and 1.
    Panel->WireMessage(WPM_SHOWWIRES, In1, nullptr, 0);
    EXPECT_TRUE(layer->WireShape().isEmpty());
    In1->SetHighlighted(true);
    EXPECT_FALSE(layer->WireShape().isEmpty()) << "a highlighted wire shows, visible or not";
    In1->SetHighlighted(false);
    Panel->WireMessage(WPM_SHOWWIRES, In1, nullptr, 2);
    EXPECT_FALSE(layer->WireShape().isEmpty());
}

TEST_F(WireTest, LayerCoversThePanelAtEverySizeAndTakesNoMouse) {
    Host.resize(900, 700);
    // Lets the resize reach the panel and its layer before their sizes are compared.
    QApplication::processEvents();
    EXPECT_EQ(Panel->size(), QSize(900, 700));
    EXPECT_EQ(Panel->Overlay()->geometry(), Panel->rect());
    // A jack under a wire still takes the press.
    Panel->SetCurvedLines(false);
    Panel->SetWireThickness(12);
    Out0->ConnectTo(In1);
    // Makes sure the thick wire really covers the point that is pressed next; otherwise the press
    // would prove nothing.
    EXPECT_TRUE(Panel->Overlay()->WireShape().contains(Panel->Overlay()->mapFrom(&Host, Centre(In1))));
    Press(Centre(In1));
    EXPECT_TRUE(In1->Dragging());
    Release(Centre(In1));
}

TEST_F(WireTest, RemovingAJackFromItsModuleRemovesItsWires) {
    Out0->ConnectTo(In1);
    Out0->ConnectTo(In0);
    In1->Free();
    EXPECT_EQ(Panel->WireCount(), 1);
    EXPECT_EQ(Panel->WireDst(0), In0);
    // Both ends of the remaining wire, Out0 and In0, sit on M0, so freeing the module takes the
    // wire with it and leaves M1 as the only module.
    M0->Free(); // its jacks disconnect through the panel as they go
    EXPECT_EQ(Panel->WireCount(), 0);
    EXPECT_EQ(Panel->ModuleCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// The wire panel

class WirePanelTest : public WiringWindow {};

// The fitted size is, in each direction, the larger of the parent's client area and the far edge
// of the modules. With a 250 by 60 module at (600, 300) that is 600 + 250 = 850 and 300 + 60 =
// 360, both above the parent's 400 by 200.
TEST_F(WirePanelTest, FitToModulesInAPlainParent) {
    QWidget parent;
    parent.resize(400, 200);
    auto *panel = Create<TWirePanel>(nullptr, &parent);
    parent.show(); // a hidden widget hears of its resizes only when shown
    panel->FitToModules();
    EXPECT_EQ(panel->size(), QSize(400, 200));
    auto *m = Create<TModule>(panel, panel);
    m->move(600, 300);
    panel->FitToModules();
    EXPECT_EQ(panel->size(), QSize(850, 360));
    parent.resize(1000, 500); // the parent's client area changes: fitted again
    EXPECT_EQ(panel->size(), QSize(1000, 500));
    m->Free(); // the list follows notifications
    EXPECT_EQ(panel->ModuleCount(), 0);
    EXPECT_EQ(panel->GetModule(0), nullptr);
    EXPECT_EQ(panel->GetModule(-1), nullptr);
    // The panel was made without an owner, so it is freed here, before the parent widget goes out
    // of scope.
    panel->Free();
}

TEST_F(WirePanelTest, FitToModulesInAScrollArea) {
    QScrollArea area;
    area.resize(300, 200);
    auto *panel = Create<TWirePanel>(nullptr, nullptr);
    // QScrollArea takes ownership of its widget, so the test does not free the panel itself.
    area.setWidget(panel);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    panel->FitToModules();
    EXPECT_EQ(panel->size(), area.viewport()->size());
    auto *m = Create<TModule>(panel, panel);
    m->move(500, 400);
    m->show();
    // Arranging refits the panel by itself: 500 + 250 = 750 wide and 400 + 60 = 460 high, with no
    // call to FitToModules after the move.
    m->ArrangeModules(false);
    EXPECT_EQ(panel->size(), QSize(750, 460));
    EXPECT_GT(area.horizontalScrollBar()->value(), 0) << "the arranged module is scrolled into view";
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
    // A scroll bar took part of the client area; the panel still covers the rest.
    EXPECT_GE(panel->width(), area.viewport()->width());
    EXPECT_GE(panel->height(), area.viewport()->height());
}

// The modules cover x 0 to 250 with a at y 0 to 60 and b at y 60 to 120, and c lies to the right
// of a. Each band starts at y 100 or lower edge down, so it overlaps only the bottom of b;
// touching a module is enough to select it.
TEST_F(WirePanelTest, BandSelectsTheSameModulesInEitherDirection) {
    auto *a = AddModule(0, 0);
    auto *b = AddModule(0, 60);
    auto *c = AddModule(250, 0);
    const struct {
        QPoint From, To;
    } bands[] = {
        {{270, 200}, {200, 100}}, {{100, 300}, {240, 100}}, {{240, 300}, {100, 100}}}; // from the surface
    for (const auto &band : bands) {
        // Selecting c beforehand shows that a band replaces the old selection instead of adding to
        // it.
        c->SetSelected(true);
        Press(band.From);
        // The stop halfway makes the band redraw, so a count of 1 after the next move shows that
        // the earlier rectangle was erased.
        Move((band.From + band.To) / 2);
        EXPECT_EQ(ShownRects(), 1);
        Move(band.To);
        EXPECT_EQ(ShownRects(), 1);
        Release(band.To);
        EXPECT_EQ(ShownRects(), 0);
        EXPECT_FALSE(a->Selected());
        EXPECT_TRUE(b->Selected());
        EXPECT_FALSE(c->Selected());
    }
    Press(QPoint(600, 300));
    Release(QPoint(600, 300));
    EXPECT_FALSE(b->Selected()) << "a click on the surface clears the selection";
    Panel->SelectModulesInRect({240, 100, 100, 200}); // corners in any order
    EXPECT_TRUE(!a->Selected() && b->Selected() && !c->Selected());
    // Left and right are both 250, so the rectangle has no width. It selects nothing but still
    // clears b, which was selected by the call before.
    Panel->SelectModulesInRect({250, 0, 250, 200}); // empty: touches nothing
    EXPECT_FALSE(a->Selected() || b->Selected() || c->Selected());
}

TEST_F(WirePanelTest, DestroyedWithModulesAndWiresAskingAsTheyGo) {
    auto *a = AddModule(0, 0, QStringLiteral("A"));
    auto *b = AddModule(250, 0, QStringLiteral("B"));
    auto *out = AddJack<TOutput>(a, 100, 30, QStringLiteral("Out"));
    auto *in = AddJack<TInput>(b, 100, 30, QStringLiteral("In"));
    out->ConnectTo(in);
    int disconnects = 0;
    Panel->OnConnectionChange = [&](TWirePanel *, TConnectOp op, TConnector *, TConnector *, bool &) {
        disconnects += op == coDisconnect;
    };
    // The handler is still called while the panel is being destroyed, and the single wire is asked
    // about once although both of its jacks go.
    Panel->Free();
    // Keeps the fixture from using the freed panel later.
    Panel = nullptr;
    EXPECT_EQ(disconnects, 1);
}

TEST_F(WirePanelTest, StreamedPanelKeepsOneWireLayer) {
    AddModule(0, 0, QStringLiteral("A"));
    // SnapY is set to a value other than its default so that it gets written, while the untouched
    // SnapX is left out.
    Panel->SetSnapY(10);
    const QByteArray text = ComponentToText(*Panel);
    EXPECT_TRUE(text.contains("SnapY = 10"));
    EXPECT_FALSE(text.contains("SnapX")) << "defaults are not written";
    auto *copy = dynamic_cast<TWirePanel *>(TextToComponent(text, nullptr, &Host));
    ASSERT_NE(copy, nullptr);
    // A panel has a wire layer of its own from the start, so a layer also read from the text would
    // show up here as a second one.
    int layers = 0;
    for (TComponent *c : copy->ComponentList())
        layers += dynamic_cast<TWireOverlay *>(c) != nullptr;
    EXPECT_EQ(layers, 1);
    EXPECT_EQ(copy->ModuleCount(), 1);
    EXPECT_EQ(copy->SnapY(), 10);
    copy->Free();
}

// Two wire boxes in one window: a jack asks only its own panel, so no wire may join two panels.
class TwoPanelsTest : public WiringWindow {
protected:
    void SetUp() override {
        WiringWindow::SetUp();
        // The fixture's panel goes first, so that the two boxes are the only source of panels in
        // the window.
        Panel->Free(); // the boxes bring their own
        BoxA = Create<TWireBox>(nullptr, &Host);
        BoxB = Create<TWireBox>(nullptr, &Host);
        BoxA->setGeometry(0, 0, 340, 400);
        BoxB->setGeometry(360, 0, 340, 400);
        BoxA->show();
        BoxB->show();
        Panel = BoxA->WirePanel();
        Other = BoxB->WirePanel();
        A0 = AddModule(0, 0, QStringLiteral("A0"));
        OutA = AddJack<TOutput>(A0, 200, 30, QStringLiteral("Out"));
        InA = AddJack<TInput>(A0, 20, 30, QStringLiteral("In"));
        A1 = AddModule(0, 60, QStringLiteral("A1"));
        InA1 = AddJack<TInput>(A1, 20, 30, QStringLiteral("In"));
        // AddModule works on whatever Panel points to, so the two pointers are swapped to fill box
        // B with the same helper and swapped back afterwards. In the tests, Panel is box A's and
        // Other is box B's.
        std::swap(Panel, Other);
        B0 = AddModule(0, 0, QStringLiteral("B0"));
        InB = AddJack<TInput>(B0, 20, 30, QStringLiteral("In"));
        OutB = AddJack<TOutput>(B0, 200, 30, QStringLiteral("Out"));
        std::swap(Panel, Other);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The panels go with their boxes, so the pointer is cleared before they are freed. The
        // base class comes last because the boxes live in its Host window.
        Panel = nullptr;
        if (BoxA)
            BoxA->Free();
        if (BoxB)
            BoxB->Free();
        WiringWindow::TearDown();
    }
    // Repaints both panels' wires: a wire left with a freed jack reads freed memory here.
    void RedrawBoth() {
        Panel->UpdateWires();
        Other->UpdateWires();
        // grab() renders the window and its children immediately, so the wires are painted within
        // this call.
        Host.grab();
    }
    TWireBox *BoxA = nullptr, *BoxB = nullptr;
    TWirePanel *Other = nullptr;
    TModule *A0 = nullptr, *A1 = nullptr, *B0 = nullptr;
    TConnector *OutA = nullptr, *InA = nullptr, *InA1 = nullptr, *InB = nullptr, *OutB = nullptr;
};

TEST_F(TwoPanelsTest, ADragOntoAJackOfTheOtherPanelIsRefused) {
    // Both jacks are free and of opposite kinds, so the different panels are the only reason for
    // refusing.
    Drag(Centre(InB), Centre(OutA));
    EXPECT_FALSE(InB->Connected() || OutA->Connected());
    EXPECT_EQ(Panel->WireCount() + Other->WireCount(), 0);
    // The same hand connects within one panel.
    Drag(Centre(InB), Centre(OutB));
    EXPECT_TRUE(InB->IsConnectedTo(OutB));
    EXPECT_EQ(Other->WireCount(), 1);
    // Frees the jacks of box B and repaints, so a wire that had slipped into either panel would be
    // caught.
    B0->Free();
    RedrawBoth();
}

TEST_F(TwoPanelsTest, ConnectInCodeIsRefused) {
    // Each way of connecting in code is tried, with the request going through the jack, through
    // either panel, and through the plain CanConnect question.
    EXPECT_FALSE(InB->Connect(OutA));
    Panel->ConnectPair(OutA, InB);
    Other->ConnectPair(InB, OutA);
    EXPECT_FALSE(TConnector::CanConnect(OutA, InB));
    EXPECT_FALSE(InB->Connected() || OutA->Connected());
    EXPECT_EQ(Panel->WireCount() + Other->WireCount(), 0);
    B0->Free();
    RedrawBoth();
}

TEST_F(TwoPanelsTest, AModuleMovedToTheOtherPanelTakesNoWireAcross) {
    OutA->ConnectTo(InA1); // across modules: cut by the move
    OutA->ConnectTo(InA);  // on the moving module: comes along
    ASSERT_EQ(Panel->WireCount(), 2);
    int disconnects = 0, connects = 0;
    Panel->OnConnectionChange = [&](TWirePanel *, TConnectOp op, TConnector *, TConnector *, bool &) {
        disconnects += op == coDisconnect;
    };
    Other->OnConnectionChange = [&](TWirePanel *, TConnectOp op, TConnector *, TConnector *, bool &) {
        connects += op == coConnect;
    };
    // A move takes two steps: setParent changes the widget's parent and InsertComponent the owner.
    A0->setParent(Other);
    Other->InsertComponent(A0);
    // QWidget::setParent hides the widget, so it has to be shown again.
    A0->show();
    EXPECT_EQ(Panel->WireCount(), 0) << "the panel left behind keeps no wire of the moved jacks";
    EXPECT_FALSE(InA1->Connected());
    EXPECT_EQ(OutA->Connections(), std::vector<TConnector *>{InA});
    ASSERT_EQ(Other->WireCount(), 1);
    EXPECT_EQ(Other->WireSrc(0), OutA);
    EXPECT_EQ(Other->WireDst(0), InA);
    // Two wires were present, but the old panel is asked about one disconnection and the new panel
    // about one connection: the wire to InA1 is cut and the one to InA arrives with the module.
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(connects, 1);
    // The handlers hold references to this test's local counters. The boxes are freed in TearDown,
    // after those are gone, so the handlers must be removed first.
    Panel->OnConnectionChange = nullptr;
    Other->OnConnectionChange = nullptr;
    A0->Free();
    RedrawBoth();
    A1->Free();
    RedrawBoth();
}
