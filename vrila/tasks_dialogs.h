#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QWidget;

// Every modal question, message, file name and dialog of the program goes through here, so that
// tests can give the answer a person would give (the next answer is taken once) and see what was
// shown, instead of a box waiting for a click.
namespace tasks::dialogs {

QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void Tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
// The name as the user typed it, in the folder the dialog opened in when typed without one; empty
// when the user cancels.
QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
// Runs a dialog of ours modally; its result (QDialog::Accepted or Rejected).
int Exec(QDialog *dialog);

// ---- for tests
void SetNextAnswer(QMessageBox::StandardButton answer);
void SetNextFileName(const QString &fileName); // an empty name cancels; a relative one is in the offered folder
// The folder each file dialog opened in, oldest first.
QStringList &OfferedFolders();
// Called with the open dialog instead of running it; returns the result it would have had.
void SetNextDialogHandler(std::function<int(QDialog *)> handler);
// "title|text" of every box that went through a prepared answer or was only told, oldest first.
QStringList &Shown();
// Drops every prepared answer and what was recorded; boxes then ask a person again.
void Reset();
// While set, boxes that have no prepared answer are recorded and answered with their default.
void SetUnattended(bool on);

} // namespace tasks::dialogs
