// SPDX-License-Identifier: GPL-3.0-or-later
#include "HistoryExportDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

namespace {
// Collects the choices for an export in a form, then writes the file on a worker thread while the
// calling thread keeps handling events. The combo box is filled from the format table in order, so
// its index is also the table's index for the format and its note. Format and file name pull on
// each other: a new format rewrites the name's suffix, and a browsed name sets the format.
// RunExportShowingProgress takes nothing from the dialog; it works from the job passed in and
// shares atomics with its writer thread.
struct TFormatEntry {
    THistoryExportFormat Format;
    const char *Name, *Keeps;
};
const TFormatEntry kFormats[] = {
    {THistoryExportFormat::Text, "Text, as the log file records rows (.txt)",
     "Keeps the source and the interpreted cell of every row, gaps included; no times."},
    {THistoryExportFormat::Csv, "CSV (.csv)",
     "Columns: number, time (ms), source, size, slot, pid, checksum, meaning, hex. Gaps included."},
    {THistoryExportFormat::Capture, "Capture, Standard MIDI File (.mid)",
     "Opens again with its sources, times and gaps."},
    {THistoryExportFormat::RawBytes, "Raw MIDI bytes (.syx)",
     "Keeps neither the sources nor the times of the messages, nor the gaps: only their bytes."},
};
} // namespace

THistoryExportDialog::THistoryExportDialog(std::uint64_t shown, std::uint64_t selected, const QString &path,
                                           QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("HistoryExportDialog"));
    setWindowTitle(QStringLiteral("Export history"));
    auto *form = new QFormLayout;
    RadioShown = new QRadioButton(QStringLiteral("The rows shown (%L1)").arg(shown));
    RadioSelected = new QRadioButton(QStringLiteral("The selected rows (%L1)").arg(selected));
    // With nothing selected this choice is disabled. A single selected row can be chosen but is
    // not the default: 1 selected checks the shown rows, 2 or more check the selection.
    RadioSelected->setEnabled(selected > 0);
    (selected > 1 ? RadioSelected : RadioShown)->setChecked(true);
    auto *rows = new QVBoxLayout;
    rows->addWidget(RadioShown);
    rows->addWidget(RadioSelected);
    form->addRow(QStringLiteral("Rows:"), rows);
    ComboFormat = new QComboBox;
    for (const TFormatEntry &f : kFormats)
        ComboFormat->addItem(QString::fromLatin1(f.Name));
    form->addRow(QStringLiteral("Format:"), ComboFormat);
    LabelKeeps = new QLabel;
    LabelKeeps->setWordWrap(true);
    form->addRow(QString(), LabelKeeps);
    EditFile = new QLineEdit(path);
    EditFile->setMinimumWidth(360);
    ButtonBrowse = new QPushButton(QStringLiteral("Browse..."));
    auto *file = new QHBoxLayout;
    file->addWidget(EditFile, 1);
    file->addWidget(ButtonBrowse);
    form->addRow(QStringLiteral("File:"), file);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ButtonOk = buttons->button(QDialogButtonBox::Ok);
    ButtonOk->setText(QStringLiteral("Export"));
    auto *v = new QVBoxLayout(this);
    v->addLayout(form);
    v->addWidget(buttons);

    const THistoryExportFormat format = path.isEmpty() ? THistoryExportFormat::Text : ExportFormatOf(path);
    // Picked before the signals are connected, so FormatChanged does not run and the path passed
    // in keeps its suffix as given. The button and the note get their first state by hand below
    // for the same reason.
    for (int i = 0; i < ComboFormat->count(); ++i)
        if (kFormats[i].Format == format)
            ComboFormat->setCurrentIndex(i);
    connect(ComboFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
    connect(ButtonBrowse, &QPushButton::clicked, this, [this] { Browse(); });
    connect(EditFile, &QLineEdit::textChanged, this,
            [this](const QString &text) { ButtonOk->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    ButtonOk->setEnabled(!path.trimmed().isEmpty());
    LabelKeeps->setText(QString::fromLatin1(kFormats[ComboFormat->currentIndex()].Keeps));
}

bool THistoryExportDialog::SelectedOnly() const {
    return RadioSelected->isChecked();
}

THistoryExportFormat THistoryExportDialog::Format() const {
    return kFormats[ComboFormat->currentIndex()].Format;
}

QString THistoryExportDialog::Path() const {
    return EditFile->text().trimmed();
}

void THistoryExportDialog::SelectFileName() {
    const QString path = EditFile->text();
    const qsizetype start = path.lastIndexOf(QLatin1Char('/')) + 1;
    const QString suffix = QFileInfo(path.mid(start)).suffix();
    // For "/tmp/take.txt" the last slash gives start 5, the suffix with its dot takes 4 of the 13
    // characters, and the 4 left are "take". Without a slash lastIndexOf gives -1, so the
    // selection starts at 0.
    const qsizetype length = path.size() - start - (suffix.isEmpty() ? 0 : suffix.size() + 1);
    EditFile->setFocus();
    EditFile->setSelection(static_cast<int>(start), static_cast<int>(length));
}

void THistoryExportDialog::FormatChanged() {
    LabelKeeps->setText(QString::fromLatin1(kFormats[ComboFormat->currentIndex()].Keeps));
    // The file's suffix follows the format.
    const QString path = Path();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Whatever follows the last dot counts as the suffix, so for CSV both "take.mid" and "take.v2"
    // become "take.csv"; a bare "take" just gains the suffix.
    const QString base = info.suffix().isEmpty() ? path : path.left(path.size() - info.suffix().size() - 1);
    EditFile->setText(base + QLatin1Char('.') + ExportSuffix(Format()));
}

void THistoryExportDialog::Browse() {
    QString chosen;
    if (AskFileName) {
        chosen = AskFileName(Path());
    } else {
        const QString filter = ComboFormat->currentText() + QStringLiteral(" (*.") + ExportSuffix(Format()) +
                               QStringLiteral(");;All files (*)");
        // Whether to replace a file is asked once the export is chosen, however its name was given.
        chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export history"), Path(), filter, nullptr,
                                              QFileDialog::DontConfirmOverwrite);
    }
    if (chosen.isEmpty())
        return;
    EditFile->setText(chosen);
    const THistoryExportFormat format = ExportFormatOf(chosen);
    // A name without a suffix leaves the format alone, since ExportFormatOf would report text for
    // it.
    for (int i = 0; i < ComboFormat->count(); ++i)
        if (kFormats[i].Format == format && QFileInfo(chosen).suffix().size() > 0) {
            // Unblocked, the index change would run FormatChanged, which rewrites the suffix of
            // the name just chosen. The note is therefore set here as well.
            const QSignalBlocker block(ComboFormat);
            ComboFormat->setCurrentIndex(i);
            LabelKeeps->setText(QString::fromLatin1(kFormats[i].Keeps));
        }
}

std::optional<std::uint64_t> RunExportShowingProgress(const THistoryExport &job, QWidget *parent) {
    // The writer holds these by reference, so the returns and the rethrow come after the join.
    // error is not atomic: it is written before finished is set and read once the thread has
    // ended.
    std::atomic<bool> cancel{false}, finished{false}, written{false};
    std::atomic<std::uint64_t> done{0};
    std::exception_ptr error;
    std::thread writer([&] {
        try {
            written = job.Run(cancel, done);
        } catch (...) {
            error = std::current_exception();
        }
        finished = true;
    });
    QProgressDialog progress(
        QStringLiteral("Exporting %L1 rows to %2 ...").arg(job.RowCount).arg(QFileInfo(job.Path).fileName()),
        QStringLiteral("Cancel"), 0, 1000, parent);
    progress.setObjectName(QStringLiteral("ProgressExport"));
    progress.setWindowTitle(QStringLiteral("Export history"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Otherwise the dialog would reset and hide itself on reaching 1000, while Run may still be
    // finishing the file.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Besides moving the bar, the timer wakes the loop below: WaitForMoreEvents blocks until an
    // event comes, and setting finished posts none. A finished export is so noticed within about
    // 50 ms.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
        // The bar counts thousandths of the rows: 250 of 2000 gives 125. An export of no rows
        // would divide by zero.
        if (job.RowCount > 0)
            progress.setValue(static_cast<int>(done.load() * 1000 / job.RowCount));
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { cancel = true; });
    poll.start();
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    writer.join();
    poll.stop();
    // Closing a progress dialog emits canceled, which sets cancel; after the join no writer is
    // left to read it.
    progress.close();
    if (error)
        std::rethrow_exception(error);
    // The result of Run decides, not cancel: when Run completes in spite of a late cancel, the
    // count is still returned.
    if (!written)
        return std::nullopt;
    return done.load();
}
