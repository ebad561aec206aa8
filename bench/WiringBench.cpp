// SPDX-License-Identifier: GPL-3.0-or-later
// The wiring kit: rebuilding and painting the wire layer, highlighting a dragged net, and the
// column layout of many modules. Offscreen, in a shown window.
#include "Connector.h"
#include "KitResources.h"
#include "Module.h"
#include "WireOverlay.h"
#include "WirePanel.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <random>

namespace {
struct TWindow {
    QWidget Host;
    TWirePanel *Panel;
    TWindow() {
        Host.resize(1600, 1000);
        Panel = Create<TWirePanel>(nullptr, &Host);
        Host.show();
        QApplication::processEvents();
    }
    ~TWindow() { Panel->Free(); }
};

// UpdateWires with n curved wires between jacks spread over the panel: shape and repaint.
void BM_UpdateWires(benchmark::State &state) {
    TWindow w;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, 1580), y(0, 980);
    for (int i = 0; i < state.range(0); ++i) {
        auto *out = Create<TOutput>(w.Panel, w.Panel);
        auto *in = Create<TInput>(w.Panel, w.Panel);
        out->move(x(rng), y(rng));
        in->move(x(rng), y(rng));
        out->show();
        in->show();
        out->ConnectTo(in);
    }
    TWireOverlay *layer = w.Panel->Overlay();
    for (auto _ : state) {
        layer->UpdateWires();
        layer->repaint();
    }
    state.counters["wires"] = layer->WireCount();
}
BENCHMARK(BM_UpdateWires)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// A drag from a jack of a 200-jack net: the highlight on and off, one wire refresh each.
void BM_DragHighlight(benchmark::State &state) {
    TWindow w;
    std::vector<TConnector *> net;
    auto *out = Create<TOutput>(w.Panel, w.Panel);
    out->move(800, 500);
    net.push_back(out);
    for (int i = 1; i < 200; ++i) {
        auto *in = Create<TInput>(w.Panel, w.Panel);
        in->move(20 + (i % 20) * 75, 20 + (i / 20) * 95);
        in->show();
        net[static_cast<std::size_t>(i - 1)]->ConnectTo(in); // a chain through the whole net
        net.push_back(in);
    }
    const int before = w.Panel->Overlay()->UpdateCount();
    for (auto _ : state) {
        net[100]->SetHighlighted(true);
        w.Panel->Overlay()->repaint();
        net[100]->SetHighlighted(false);
        w.Panel->Overlay()->repaint();
    }
    state.counters["refreshes_per_drag"] = static_cast<double>(w.Panel->Overlay()->UpdateCount() - before) /
                                           static_cast<double>(state.iterations());
}
BENCHMARK(BM_DragHighlight)->Unit(benchmark::kMillisecond);

// ArrangeModules with 1,000 modules on a panel.
void BM_ArrangeModules(benchmark::State &state) {
    TWindow w;
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> x(0, 20), y(0, 400);
    std::vector<TModule *> modules;
    for (int i = 0; i < state.range(0); ++i) {
        auto *m = Create<TModule>(w.Panel, w.Panel);
        m->show();
        modules.push_back(m);
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (TModule *m : modules)
            m->move(x(rng) * 250, y(rng) * 15);
        state.ResumeTiming();
        modules.front()->ArrangeModules(false);
    }
}
BENCHMARK(BM_ArrangeModules)->Arg(1000)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KitStartup();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KitShutdown();
    return 0;
}
