// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFormMidiDialog: chooses the MIDI input device of each of the monitor's two inputs. The device
// lists are built once per run; the main window applies the chosen names after OK.

#include "MidiDialogInterface.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QToolButton;

class TFormMidiDialog : public QDialog, public IMidiDialog {
    Q_OBJECT
public:
    // Runs FormCreate, which builds the device lists.
    explicit TFormMidiDialog(QWidget *parent = nullptr);

    // IMidiDialog
    void SelectInput1ByName(const QString &name) override;
    void SelectInput2ByName(const QString &name) override;
    bool Execute() override;
    QString ChosenInput1() const override { return ChosenInput1_; }
    QString ChosenInput2() const override { return ChosenInput2_; }

    void FillDeviceLists();
    void AcceptDialog();
    void CancelDialog();
    bool ListsFilled() const { return ListsFilled_; }

    QComboBox *ComboBoxInputs1 = nullptr;
    QComboBox *ComboBoxInputs2 = nullptr;
    QToolButton *SpeedButtonOk = nullptr;
    QToolButton *SpeedButtonCancel = nullptr;
    QLabel *LabelInput1 = nullptr;
    QLabel *LabelInput2 = nullptr;
    // Shown when there is no MIDI system (in place of the lists) or no device (below them).
    QLabel *LabelNoMidi = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // True when the key was Enter or Esc (handled, or swallowed when a modifier is held).
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    static void SelectByName(QComboBox *list, QString &chosen, const QString &name);
    static void FillList(QComboBox *list, QString &chosen, const QStringList &names, qsizetype first);
    void CopySelections();
    void ShowMidiNote(bool noSystem, bool noDevice);

    QString ChosenInput1_;
    QString ChosenInput2_;
    bool ListsFilled_ = false;
};
