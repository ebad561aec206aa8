// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrmAbout.h"

#include <QFontMetrics>
#include <QStringList>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <algorithm>

// Builds and runs a frameless modal box of fixed size with a logo, rows of version labels and
// values, and a line of thanks. The constructor creates the widgets, filters their events and ends
// with FormCreate, which fills in the values; ShowModal then centres and runs the box. Texts are
// squeezed or cut to their column's width by StretchToFit and FitText. Clicks and keys reach the
// dialog directly or through eventFilter, and both ways end in accept(). The resource initialiser
// stands outside the unnamed namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitShellResources() {
    // The logo lives in this static library; make sure its resource object is linked in.
    Q_INIT_RESOURCE(shell);
}

namespace {
constexpr int ClientWidth = 571;
constexpr int ClientHeight = 306;
constexpr int ValueX = 432;

// Must keep the order of VersionKeys and VersionValues: the same index picks the label, the object
// name and the value of a row.
const char *const LabelTexts[VersionKeyCount] = {
    "Company",    "File Description", "File version", "Internal name",   "Copyright",
    "Trademarks", "Original name",    "Product name", "Product version", "Comments"};

// A panel with a lowered outer and a raised inner bevel, on the box's black.
class TBevelPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        const QColor light(160, 160, 160), dark(64, 64, 64);
        auto bevel = [&p](QRect r, const QColor &topLeft, const QColor &bottomRight) {
            p.setPen(topLeft);
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            // Drawn second, so the two corners shared with the first pair of lines take this
            // colour.
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        const QRect outer = rect().adjusted(0, 0, -1, -1);
        bevel(outer, dark, light);                        // lowered
        bevel(outer.adjusted(1, 1, -1, -1), light, dark); // raised
    }
};

// The box was laid out for a narrow bitmap font; where the fallback font runs wider, a column of
// texts is narrowed alike so that it still reads as one column. Only what even the narrowest
// setting cannot hold is cut with an ellipsis (whole text in the tool tip).
int StretchToFit(const QFont &base, const QStringList &texts, int width) {
    QFont font = base;
    int stretch = 100;
    // Tries 100, 95 and so on down to 75. At 70 the loop ends without measuring, so 70 is returned
    // whether or not the texts fit, and FitText does the cutting.
    for (; stretch > 70; stretch -= 5) {
        font.setStretch(stretch);
        const QFontMetrics metrics(font);
        // elidedText gives a text back unchanged when it fits, so equality for the whole list
        // means that this stretch will do.
        if (std::all_of(texts.begin(), texts.end(),
                        [&](const QString &t) { return metrics.elidedText(t, Qt::ElideRight, width) == t; }))
            break;
    }
    return stretch;
}

// A stretch of 0 means that the text is measured on its own; columns pass their common value
// instead. The label needs a parent and its final width before the call, as both are read here.
void FitText(QLabel *label, const QString &text, int stretch = 0) {
    // Starting from the parent's font rather than the label's keeps a second call from building on
    // an earlier stretch.
    QFont font = label->parentWidget()->font();
    font.setStretch(stretch ? stretch : StretchToFit(font, {text}, label->width()));
    label->setFont(font);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, label->width());
    label->setText(shown);
    label->setToolTip(shown != text ? text : QString());
}

QLabel *MakeText(QWidget *parent, const QString &text, int x, int y, int width) {
    auto *label = new QLabel(parent);
    label->setGeometry(x, y, width, 16);
    FitText(label, text);
    return label;
}
} // namespace

const char *const TFormAbout::AcknowledgementText =
    "Gary P. Scavone for RtMidi (MIDI input), The Qt Company for Qt (user interface)";

TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    // Has to come before the logo's ":/about/logo.png" path is used below.
    InitShellResources();
    setObjectName(QStringLiteral("FormAbout"));
    setFixedSize(ClientWidth, ClientHeight);

    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    // Set before the children are made: FitText takes its base font from the panel, which inherits
    // this one.
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::yellow);
    pal.setColor(QPalette::Text, Qt::yellow);
    setPalette(pal);

    Panel = new TBevelPanel(this);
    Panel->setGeometry(0, 0, ClientWidth, ClientHeight);

    ImageLogo = new QLabel(Panel);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setGeometry(16, 24, 320, 240);
    ImageLogo->setPixmap(QPixmap(QStringLiteral(":/about/logo.png")));

    QStringList labelTexts;
    for (const char *text : LabelTexts)
        labelTexts << QString::fromLatin1(text);
    // The width is 432 - 352 - 4 = 76 and must match the geometry given to the labels in the loop,
    // or the measured stretch would not suit them.
    const int labelStretch = StretchToFit(font, labelTexts, ValueX - 352 - 4);
    for (int i = 0; i < VersionKeyCount; ++i) {
        // Rows are 24 apart: row 0 starts at 28, row 9 at 28 + 216 = 244 and ends at 260, above
        // the thanks at 280.
        const int y = 28 + 24 * i;
        Labels[i] = new QLabel(Panel);
        Labels[i]->setGeometry(352, y, ValueX - 352 - 4, 16);
        FitText(Labels[i], labelTexts[i], labelStretch);
        StaticTexts[i] = new QLabel(Panel);
        StaticTexts[i]->setObjectName(QStringLiteral("StaticText") + QString::fromLatin1(VersionKeys[i]));
        // Left empty for now, but the width (571 - 432 - 8 = 131) must be set here because
        // FormCreate measures against it.
        StaticTexts[i]->setGeometry(ValueX, y, ClientWidth - ValueX - 8, 16);
    }
    LabelThanks = MakeText(Panel, QStringLiteral("Thanks to :"), 11, 280, 62);
    LabelAcknowledgement =
        MakeText(Panel, QString::fromLatin1(AcknowledgementText), 75, 280, ClientWidth - 75 - 8);

    // Every part of the box closes it on a click.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    // Comes last because it fills StaticTexts, which must exist by then.
    FormCreate();
}

void TFormAbout::FormCreate() {
    // Starts from the current palette so that the yellow text colours set by the constructor
    // survive.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    const QStringList values(VersionValues.begin(), VersionValues.end());
    // All value labels have the same width, so the first one's serves for the column.
    const int valueStretch = StretchToFit(font(), values, StaticTexts[0]->width());
    for (int i = 0; i < VersionKeyCount; ++i)
        FitText(StaticTexts[i], VersionValues[i], valueStretch);
}

void TFormAbout::ShowModal() {
    // Subtracting the box's own centre turns the screen's centre into a top left corner: on a 1920
    // by 1080 area, (959, 539) - (285, 152) = (674, 387). Without a screen the box is not moved.
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TFormAbout::AllClick() {
    accept();
}

// Returns true when the key is used up here and false when the caller should pass it on to
// QDialog.
bool TFormAbout::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // The keypad's Enter carries KeypadModifier, so that flag is masked out before testing for
    // held keys.
    if ((modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)
        accept();
    return true; // with a modifier held these keys do nothing
}

void TFormAbout::keyPressEvent(QKeyEvent *event) {
    if (!FormKeyDown(event->key(), event->modifiers()))
        QDialog::keyPressEvent(event);
}

// Serves clicks that land on the dialog itself; those on its children are caught by eventFilter.
void TFormAbout::mouseReleaseEvent(QMouseEvent *event) {
    AllClick();
    event->accept();
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        AllClick();
        // Ends the delivery, so the release does not travel on from a label to its parents and
        // call AllClick again.
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
