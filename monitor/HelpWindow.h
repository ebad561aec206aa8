// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window of help text that scrolls and finds: the keyboard shortcuts and the manual (Help menu).
// Find looks from the match shown on, as the user types; Enter and F3 go to the next match,
// Shift+Enter and Shift+F3 to the one before, wrapping around at the ends. With more than one page
// (the manual pages of the programs) a list chooses the page.

#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QTextBrowser;
class QToolButton;

class THelpWindow : public QWidget {
public:
    struct TPage {
        QString Name; // in the list of pages
        QString Html;
    };
    // A window of its own; parent only ties its life to the main window's.
    THelpWindow(const QString &title, std::vector<TPage> pages, QWidget *parent = nullptr);

    void ShowPage(int index);
    // Selects the next match of the Find line's text (the one before when backwards) and scrolls
    // it into view; false when the page has none.
    bool FindNext(bool backwards);

    QComboBox *ComboPage = nullptr; // shown with more than one page
    QLineEdit *EditFind = nullptr;
    QToolButton *ButtonPrevious = nullptr;
    QToolButton *ButtonNext = nullptr;
    QLabel *LabelFind = nullptr; // "not found", "wrapped around"
    QTextBrowser *Text = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Finds from where the match shown starts, so that typing on extends it in place.
    void FindAsTyped();
    bool Find(bool backwards, bool fromStart);

    std::vector<TPage> Pages_;
};
