// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFormAbout: the borderless About box with the logo, the program's version information and the
// acknowledgements. Any click, Esc or Enter closes it.

#include "VersionInfo.h"

#include <QDialog>

#include <array>

class QLabel;

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    // Runs FormCreate: black colour, values copied from VersionValues.
    explicit TFormAbout(QWidget *parent = nullptr);

    // Shows the box modally, centred on the screen.
    void ShowModal();
    void AllClick();

    QWidget *Panel = nullptr;
    QLabel *ImageLogo = nullptr;
    QLabel *LabelThanks = nullptr;
    QLabel *LabelAcknowledgement = nullptr;
    std::array<QLabel *, VersionKeyCount> Labels{};
    // StaticTextCompanyName ... StaticTextComments, in the order of VersionKeys.
    std::array<QLabel *, VersionKeyCount> StaticTexts{};

    static const char *const AcknowledgementText;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
};
