// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page "Magnifier": one message in detail (its interpreted line, its bytes between two rulers
// of byte offsets) and a notepad that collects findings and saves them to a text file. Which
// message it shows is the window's business (the selected row); the up and down arrows are the
// window's to connect.

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolButton;

class TMagnifierPage : public QWidget {
public:
    explicit TMagnifierPage(QWidget *parent = nullptr);

    // What the page shows: "[source size] meaning" and the hex text. Put into the controls while
    // the page is the one shown, else when it is shown next: under a flood the selected row is
    // written again and again while nobody looks.
    void ShowInMagnifier(const QString &source, const QString &size, const QString &meaning,
                         const QString &hex);
    // Whether the page is the one shown; becoming shown brings its texts up to date.
    void SetCurrent(bool current);

    // Each copy goes into the notepad in place of its selection, or at its caret, ended by a line
    // break when its text has none.
    void CopyMagToNotePad();  // the text selected in the magnifier; none: the line and the hex
    void CopyEditToNotePad(); // the interpreted line
    void CopyMemoToNotePad(); // the whole hex text
    // Asks for a file and writes the notepad's lines to it, each ended by CR LF. Throws an
    // input/output error when the file cannot be written; cancelling writes nothing.
    void SaveNotepad();

    // The file dialog of SaveNotepad, replaceable by tests ("" is cancel).
    std::function<QString()> AskNotepadFileName;

    QWidget *PanelMagInterpreted = nullptr;
    QLineEdit *EditMagInterpreted = nullptr;
    QWidget *SpinButtonUpDown = nullptr;
    QToolButton *SpinButtonUp = nullptr;
    QToolButton *SpinButtonDown = nullptr;
    QLabel *PanelRuler1 = nullptr;
    QLabel *PanelRuler2 = nullptr;
    QToolButton *SpeedButtonCopyEditToNotePad = nullptr;
    QToolButton *SpeedButtonCopyMemoToNotePad = nullptr;
    QPlainTextEdit *MemoMagnifier = nullptr;
    QSplitter *Splitter1 = nullptr;
    QPlainTextEdit *MemoNotepad = nullptr;
    QToolButton *SpeedButtonSaveNotepad = nullptr;
    QPushButton *BitBtnCopyMagToNotePad = nullptr;

private:
    void ApplyTexts();
    void CopyToNotePad(QString text);

    bool Current_ = false;
    struct {
        QString Source, Size, Meaning, Hex;
        bool Pending = false;
    } Texts_;
};
