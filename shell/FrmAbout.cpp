#include "FrmAbout.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

static void InitShellResources() {
    // The logo lives in this static library; make sure its resource object is linked in.
    Q_INIT_RESOURCE(shell);
}

namespace {
constexpr int ClientWidth = 571;
constexpr int ClientHeight = 306;
constexpr int ValueX = 432;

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
            p.setPen(bottomRight);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        };
        const QRect outer = rect().adjusted(0, 0, -1, -1);
        bevel(outer, dark, light);                        // lowered
        bevel(outer.adjusted(1, 1, -1, -1), light, dark); // raised
    }
};

QLabel *MakeText(QWidget *parent, const QString &text, int x, int y, int width) {
    auto *label = new QLabel(parent);
    label->setGeometry(x, y, width, 16);
    // Too long a value is cut with an ellipsis; the whole text stays in the tool tip.
    const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
    label->setText(shown);
    if (shown != text)
        label->setToolTip(text);
    return label;
}
} // namespace

const char *const TFormAbout::AcknowledgementText =
    "MIDI input by RtMidi, (c) Gary P. Scavone; user interface by the Qt toolkit, (c) The Qt Company";

TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    InitShellResources();
    setObjectName(QStringLiteral("FormAbout"));
    setFixedSize(ClientWidth, ClientHeight);

    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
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

    for (int i = 0; i < VersionKeyCount; ++i) {
        const int y = 28 + 24 * i;
        Labels[i] = MakeText(Panel, QString::fromLatin1(LabelTexts[i]), 352, y, ValueX - 352 - 4);
        StaticTexts[i] = new QLabel(Panel);
        StaticTexts[i]->setObjectName(QStringLiteral("StaticText") + QString::fromLatin1(VersionKeys[i]));
        StaticTexts[i]->setGeometry(ValueX, y, ClientWidth - ValueX - 8, 16);
    }
    LabelThanks = MakeText(Panel, QStringLiteral("Thanks to :"), 11, 280, 62);
    LabelAcknowledgement =
        MakeText(Panel, QString::fromLatin1(AcknowledgementText), 75, 280, ClientWidth - 75 - 8);

    // Every part of the box closes it on a click.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    FormCreate();
}

void TFormAbout::FormCreate() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    for (int i = 0; i < VersionKeyCount; ++i) {
        QLabel *value = StaticTexts[i];
        const QString text = VersionValues[i];
        const QString shown = value->fontMetrics().elidedText(text, Qt::ElideRight, value->width());
        value->setText(shown);
        value->setToolTip(shown != text ? text : QString());
    }
}

void TFormAbout::ShowModal() {
    if (const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    exec();
}

void TFormAbout::AllClick() {
    accept();
}

bool TFormAbout::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (key != Qt::Key_Escape && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if ((modifiers & ~Qt::KeypadModifier) == Qt::NoModifier)
        accept();
    return true; // with a modifier held these keys do nothing
}

void TFormAbout::keyPressEvent(QKeyEvent *event) {
    if (!FormKeyDown(event->key(), event->modifiers()))
        QDialog::keyPressEvent(event);
}

void TFormAbout::mouseReleaseEvent(QMouseEvent *event) {
    AllClick();
    event->accept();
}

bool TFormAbout::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        AllClick();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (FormKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}
