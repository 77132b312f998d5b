#pragma once

#include "tasks_tags.h"

#include <QDialog>

class ItasksWriteRecorder;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTreeView;

// Many tasks at once: one per line of the text, all with the ticked tags.
class TfrmTasksPool : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmTasksPool(QWidget *parent = nullptr);
    ~TfrmTasksPool() override;

    // Stores the tasks of the text box; a failed insert or commit raises and stores nothing.
    void CreateTasks();
    // OK stores the tasks first: a store that fails keeps the window open with the typed lines.
    void accept() override;
    ItasksTagsControlerRef TagsControler() const { return FTagsControler; }
    // The stored tasks become a step that can be undone.
    void SetRecorder(ItasksWriteRecorder *recorder) { FRecorder = recorder; }

private:
    void SetupUi();
    void FormCreate();
    void FormDestroy();

    QLabel *lblTasksPool = nullptr;
    QSplitter *splitterTags = nullptr;
    QPlainTextEdit *memPool = nullptr;
    QTreeView *vtTags = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    ItasksTagsControlerRef FTagsControler;
    ItasksWriteRecorder *FRecorder = nullptr;
};

// Runs the window; true when it was closed with OK (its tasks are then stored).
bool ShowTasksPool(QWidget *parent = nullptr, ItasksWriteRecorder *recorder = nullptr);
