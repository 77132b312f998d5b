#pragma once

#include "tasks_undo.h"

#include <QDateTime>
#include <QFrame>
#include <QObject>
#include <QTimer>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QWidget;

// The line under the list after a delete: what went, with a button that takes it back, for ten
// seconds by the program's clock.
class TtasksUndoStrip : public QFrame
{
    Q_OBJECT
public:
    static constexpr int ShownSeconds = 10;
    explicit TtasksUndoStrip(QWidget *parent = nullptr);
    // Shows the text for the step with this serial.
    void ShowFor(const QString &text, quint64 serial);
    void Dismiss();
    quint64 Serial() const { return FSerial; }
    void SetUndoEnabled(bool enabled);

signals:
    void UndoClicked();

private:
    void Tick();

    QLabel *FText = nullptr;
    QPushButton *FUndo = nullptr;
    QTimer FTick;
    QDateTime FUntil;
    quint64 FSerial = 0;
};

// Undo and redo for the main window: the two actions with their keys (Ctrl+Z; Ctrl+Shift+Z and
// Ctrl+Y), their items in the list's menu, the strip after a delete, and what the user is told
// when a step cannot be taken back. `applied` brings the window up to date after an undo or redo.
class TtasksUndoControls : public QObject
{
    Q_OBJECT
public:
    TtasksUndoControls(TtasksUndoHistory &history, QWidget *window, QMenu *menu, QWidget *list,
                       std::function<void(const TtasksUndoOutcome &)> applied);
    ~TtasksUndoControls() override;
    // While the editor is open, undo and redo wait: the step might take the edited task away.
    void SetAllowed(bool allowed);
    void Undo();
    void Redo();
    QAction *UndoAction() const { return FUndoAction; }
    QAction *RedoAction() const { return FRedoAction; }
    TtasksUndoStrip *Strip() const { return FStrip; }

private:
    void HistoryChanged();
    void Run(bool undo);
    void Update();

    TtasksUndoHistory &FHistory;
    QWidget *FWindow;
    std::function<void(const TtasksUndoOutcome &)> FApplied;
    QAction *FUndoAction = nullptr;
    QAction *FRedoAction = nullptr;
    TtasksUndoStrip *FStrip = nullptr;
    bool FAllowed = true;
    quint64 FSeen = 0; // the newest step the strip has been told of
};
