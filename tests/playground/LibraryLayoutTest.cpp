// SPDX-License-Identifier: GPL-3.0-or-later
// The faces of the module library as they are shown: no control covers another (a knob with its
// step-button strip, which shows when the knob is hot), none reaches into the bevel, every caption
// shows whole. One table over every module class the library has a section for.
#include "PlaygroundFixture.h"

#include "Display.h"

#include <QFontMetrics>

namespace {

class LibraryLayoutTest : public PlaygroundFixture {};

QString Describe(const QWidget *w) {
    const TComponent *c = AsComponent(const_cast<QWidget *>(w));
    const QRect g = w->geometry();
    return QStringLiteral("%1 (%2,%3 %4x%5)")
        .arg(c ? c->Name() : w->objectName())
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

TEST_F(LibraryLayoutTest, NoControlOverlapsAnotherOrTheBevelAndCaptionsShowWhole) {
    const QByteArray library = Read(ModuleLibraryFile());
    int checked = 0;
    for (const TComponentClass *cls : RegisteredClasses()) {
        if (cls->Abstract() || !cls->InheritsFrom(TCustomModule::StaticClass()) ||
            !library.contains("object " + cls->Name().toUtf8() + "\r\n"))
            continue;
        SCOPED_TRACE(cls->Name().toStdString());
        TCustomModule *m =
            Add(cls->Name().toUtf8().constData(), QStringLiteral("M%1").arg(checked++), {0, 0});
        QApplication::processEvents();
        const int bevel = m->BevelWidth() * ((m->BevelOuter() != bvNone) + (m->BevelInner() != bvNone));
        const QRect inside = m->rect().adjusted(bevel, bevel, -bevel, -bevel);
        std::vector<QWidget *> controls;
        for (QObject *o : m->children())
            if (auto *w = qobject_cast<QWidget *>(o); w && w->isVisibleTo(m))
                controls.push_back(w);
        EXPECT_GE(controls.size(), 3u);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            QWidget *a = controls[i];
            EXPECT_TRUE(inside.contains(a->geometry())) << Describe(a).toStdString() << " reaches out of "
                                                        << inside.width() << "x" << inside.height();
            for (std::size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE(a->geometry().intersects(controls[j]->geometry()))
                    << Describe(a).toStdString() << " overlaps " << Describe(controls[j]).toStdString();
            if (auto *label = dynamic_cast<TTextLabel *>(a)) {
                const QSize text =
                    QFontMetrics(label->font())
                        .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextSingleLine, label->Caption())
                        .size();
                EXPECT_TRUE(text.width() <= label->width() && text.height() <= label->height())
                    << "caption of " << Describe(label).toStdString() << " needs " << text.width() << "x"
                    << text.height();
            }
        }
    }
    EXPECT_EQ(checked, int(ExampleModuleClasses().size()));
}

} // namespace

namespace {

// The skin shows as a light grey texture everywhere inside the bevel, with no transparency-key
// magenta left over at its corners.
TEST_F(LibraryLayoutTest, BlankFaceIsLightGreyWithoutKeyColour) {
    TCustomModule *m = Create<TModule>(Panel, Panel);
    m->show();
    const QImage face = m->grab().toImage();
    long sum = 0, count = 0;
    int magenta = 0, coloured = 0;
    for (int y = 1; y < face.height() - 1; ++y)
        for (int x = 1; x < face.width() - 1; ++x) {
            const QColor c = face.pixelColor(x, y);
            magenta += c.red() > 200 && c.green() < 80 && c.blue() > 200;
            coloured +=
                std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 4;
            sum += c.red();
            ++count;
        }
    EXPECT_EQ(magenta, 0);
    EXPECT_EQ(coloured, 0) << "grey, not tinted";
    EXPECT_NEAR(double(sum) / count, 0xCB, 6);
}

} // namespace
