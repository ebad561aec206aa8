// SPDX-License-Identifier: GPL-3.0-or-later
// Any text through the component text form: text -> tree -> components -> text. The parser and the
// reader may refuse it with their own errors; nothing else may happen. Whatever is accepted must
// write back to text that parses to the same tree, and, once loaded, write -> read -> write must
// give the same bytes.

#include "ComponentStream.h"
#include "KitResources.h"

#include <QApplication>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
QWidget *Host = nullptr;

[[noreturn]] void Finding(const char *what, const QByteArray &a, const QByteArray &b = {}) {
    std::fprintf(stderr, "%s\n--- first\n%s\n--- second\n%s\n", what, a.constData(), b.constData());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    KitStartup();
    Host = new QWidget;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TObjectNode tree;
    try {
        tree = ObjectTextToTree(text);
    } catch (const EParserError &) {
        return 0;
    }
    const QByteArray t1 = TreeToObjectText(tree);
    QByteArray t2;
    try {
        t2 = TreeToObjectText(ObjectTextToTree(t1));
    } catch (const EParserError &e) {
        Finding(e.what(), t1);
    }
    if (t1 != t2)
        Finding("tree text is not stable", t1, t2);

    TComponent *first = nullptr;
    try {
        first = ReadComponent(tree, nullptr, Host);
    } catch (const EStreamError &) {
        return 0;
    }
    if (!Host->children().isEmpty() && first->Widget() && first->Widget()->parentWidget() != Host)
        Finding("root placed elsewhere", t1);
    const QByteArray w1 = ComponentToText(*first);
    first->Free();
    if (!Host->children().isEmpty())
        Finding("something was left on the host", t1);
    TComponent *second = nullptr;
    try {
        second = ReadComponent(ObjectTextToTree(w1), nullptr, Host);
    } catch (const std::exception &e) {
        Finding(e.what(), w1);
    }
    const QByteArray w2 = ComponentToText(*second);
    second->Free();
    if (w1 != w2)
        Finding("write -> read -> write differs", w1, w2);
    return 0;
}
