/*
 * Shows the Qt boxes the export dialog uses to ask about a file already in the way and to report
 * an export's failures. AskExisting runs a modal question box and turns the button clicked, and
 * its check box, into an ExistingAnswer. ShowSummary runs a modal dialog whose failure list can be
 * copied, or written to a file the user picks through its Save button while the dialog is open.
 * Both block their caller until the box is closed.
 */
#include "gui/export/export_questions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "gui/services.h"

namespace tavrin {

ExistingAnswer QtExportQuestions::AskExisting(QWidget* parent, const QString& file) {
    QMessageBox box(QMessageBox::Question,
                    QCoreApplication::translate("ExportDialog", "File Already There"),
                    QCoreApplication::translate(
                        "ExportDialog",
                        "A file that is not a copy of the song already has its name:\n%1\n\n"
                        "Keep both (the song takes the next free number), skip the song, or "
                        "replace the file?")
                        .arg(file),
                    QMessageBox::NoButton, parent);
    QPushButton* keep = box.addButton(QCoreApplication::translate("ExportDialog", "Keep Both"),
                                      QMessageBox::AcceptRole);
    QPushButton* skip =
        box.addButton(QCoreApplication::translate("ExportDialog", "Skip"), QMessageBox::RejectRole);
    QPushButton* replace = box.addButton(QCoreApplication::translate("ExportDialog", "Replace"),
                                         QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    // Esc clicks Skip, so closing the box skips the song rather than replacing anything.
    box.setEscapeButton(skip);
    // Ticked from the start, so one answer covers every later clash of the export unless the user
    // unticks it. The box takes ownership of the check box, which is still alive when it is read
    // after exec.
    auto* all = new QCheckBox(QCoreApplication::translate("ExportDialog", "Do this for all"));
    all->setChecked(true);
    box.setCheckBox(all);
    box.exec();
    // Only Replace and Skip set a policy. Keep Both, the default button, leaves policy at
    // ExistingAnswer's own default.
    ExistingAnswer answer;
    answer.forAll = all->isChecked();
    if (box.clickedButton() == replace)
        answer.policy = ExistingPolicy::Replace;
    else if (box.clickedButton() == skip)
        answer.policy = ExistingPolicy::Skip;
    return answer;
}

void QtExportQuestions::ShowSummary(QWidget* parent, const QString& title, const QString& summary,
                                    const QString& failures) {
    QDialog dialog(parent);
    dialog.setObjectName("frmExportSummary");
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    auto* text = new QLabel(summary, &dialog);
    text->setObjectName("lblSummary");
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);
    auto* box = new QPlainTextEdit(failures, &dialog);
    box->setObjectName("txtFailures");
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setMinimumSize(Twips(&dialog, 7200), Twips(&dialog, 2400));
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QPushButton* save = buttons->addButton(QCoreApplication::translate("ExportDialog", "Save..."),
                                           QDialogButtonBox::ActionRole);
    save->setObjectName("cmdSaveFailures");
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // The lambda keeps its own copy of failures and refers to dialog, which lives until exec
    // returns, so the lambda can only run while the summary is open.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, failures] {
        QString file;
        {
            SettingsTurnedAway unsaved;  // outlives the dialog, whose destructor writes
            QFileDialog picker(&dialog,
                               QCoreApplication::translate("ExportDialog", "Save the List"));
            picker.setAcceptMode(QFileDialog::AcceptSave);
            picker.setDirectory(PickerStartFolder());
            picker.selectFile(QStringLiteral("export-failures.txt"));
            if (picker.exec() == QDialog::Accepted) file = picker.selectedFiles().value(0);
        }
        // An empty name means the picker was cancelled, and nothing is written.
        if (file.isEmpty()) return;
        QSaveFile out(file);
        // QSaveFile replaces the target only on commit, so a short write or a failed commit leaves
        // any earlier file as it was. The list gains a final newline.
        const QByteArray bytes = failures.toUtf8() + '\n';
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            QMessageBox::warning(
                &dialog, QCoreApplication::translate("ExportDialog", "Not Saved"),
                QCoreApplication::translate("ExportDialog", "The list could not be saved: %1")
                    .arg(out.errorString()));
    });
    dialog.exec();
}

}  // namespace tavrin
