#pragma once

// "vrila quick": a small window alone that adds one task, meant for a desktop shortcut. Its task
// goes the way of `vrila add`: to the running program when there is one, else into the database.

#include "tasks_cli.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfrmQuickTask : public QDialog
{
    Q_OBJECT
public:
    // Carries out the new task's command; a status other than 0 keeps the window open with the reason.
    using TRun = std::function<TtasksCliResult(const TtasksCliCommand &command)>;

    TfrmQuickTask(const QStringList &tagNames, TtasksDueChoice due, TRun run, QWidget *parent = nullptr);

    // The command the window's fields make.
    TtasksCliCommand Command() const;

    QLineEdit *edSummary = nullptr;
    QComboBox *cbDue = nullptr;
    QListWidget *lstTags = nullptr;
    QLabel *lblMessage = nullptr;
    QPushButton *btnSave = nullptr;
    QPushButton *btnClose = nullptr;

private:
    void Save();
    TRun FRun;
};

// The whole run of `vrila quick` in an application that exists: reads the tags and the default
// due choice, shows the window and waits. The program's exit status.
int RunQuickTask();
