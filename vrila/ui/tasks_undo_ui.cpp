/*
 * Provides the delete strip and the undo and redo controls of the main window. The controls
 * register a change callback on the history. On each change they show the strip for a delete that
 * has just arrived on top, dismiss the strip once its step is no longer the next to undo, and
 * refresh what is enabled. The Undo and Redo actions, their keys and the strip's button all go
 * through Run. Run applies the step to the database, warns when the step is blocked, and otherwise
 * hands the outcome to the window's callback.
 */
#include "tasks_undo_ui.h"

#include "qor_clock.h"
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_errors.h"

#include <QAction>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

// ---- the strip

TtasksUndoStrip::TtasksUndoStrip(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("pnlUndoStrip"));
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("lblUndoStrip"));
    FText->setTextFormat(Qt::PlainText);
    // A long summary is cut at the strip's edge; it does not widen the window.
    FText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FUndo = new QPushButton(QStringLiteral("Undo"), this);
    FUndo->setObjectName(QStringLiteral("btnUndoStrip"));
    FUndo->setAccessibleName(QStringLiteral("Undo the delete"));
    layout->addWidget(FText, 1);
    layout->addWidget(FUndo);
    connect(FUndo, &QPushButton::clicked, this, &TtasksUndoStrip::UndoClicked);
    FTick.setInterval(200);
    connect(&FTick, &QTimer::timeout, this, &TtasksUndoStrip::Tick);
    hide();
}

void TtasksUndoStrip::ShowFor(const QString &text, quint64 serial)
{
    // One line, whatever the summary holds.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Cut to 199 characters plus an ellipsis, so the line is at most 200 characters long.
    if (line.size() > 200)
        line = line.left(199) + QChar(0x2026);
    FText->setText(line);
    FText->setAccessibleName(line);
    FSerial = serial;
    // The strip is checked against this deadline only on the 200 ms tick, so it can stay up to one
    // tick past its ten seconds.
    FUntil = qor::Now().addSecs(ShownSeconds);
    show();
    FTick.start();
}

void TtasksUndoStrip::Dismiss()
{
    FTick.stop();
    // Serial 0 means the strip shows no step; HistoryChanged relies on this to skip dismissing an
    // already hidden strip.
    FSerial = 0;
    hide();
}

void TtasksUndoStrip::SetUndoEnabled(bool enabled)
{
    FUndo->setEnabled(enabled);
}

void TtasksUndoStrip::Tick()
{
    if (qor::Now() >= FUntil)
        Dismiss();
}

// ---- the controls

TtasksUndoControls::TtasksUndoControls(TtasksUndoHistory &history, QWidget *window, QMenu *menu, QWidget *list,
                                       std::function<void(const TtasksUndoOutcome &)> applied)
    : QObject(window), FHistory(history), FWindow(window), FApplied(std::move(applied))
{
    FUndoAction = new QAction(QStringLiteral("Undo"), menu);
    FUndoAction->setObjectName(QStringLiteral("itTreeUndo"));
    FUndoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    FRedoAction = new QAction(QStringLiteral("Redo"), menu);
    FRedoAction->setObjectName(QStringLiteral("itTreeRedo"));
    FRedoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction *action : {FUndoAction, FRedoAction}) {
        // Anywhere in the window; a text field keeps these keys for its own text.
        action->setShortcutContext(Qt::WindowShortcut);
        window->addAction(action);
    }
    menu->addSeparator();
    menu->addAction(FUndoAction);
    menu->addAction(FRedoAction);
    connect(FUndoAction, &QAction::triggered, this, [this] { RunHandler(FWindow, [this] { Undo(); }); });
    connect(FRedoAction, &QAction::triggered, this, [this] { RunHandler(FWindow, [this] { Redo(); }); });

    // The strip is parented to the list's parent. It is placed right after the list only when that
    // parent's layout is a box layout.
    FStrip = new TtasksUndoStrip(list->parentWidget());
    if (auto *layout = qobject_cast<QBoxLayout *>(list->parentWidget()->layout()))
        layout->insertWidget(layout->indexOf(list) + 1, FStrip);
    connect(FStrip, &TtasksUndoStrip::UndoClicked, this, [this] { RunHandler(FWindow, [this] { Undo(); }); });

    // Starting from the current last serial means steps recorded before these controls existed
    // never show the strip.
    FSeen = FHistory.LastSerial();
    FHistory.SetOnChange([this] { HistoryChanged(); });
    Update();
}

TtasksUndoControls::~TtasksUndoControls()
{
    // Detaches the callback so the history no longer calls into this object once it is gone.
    FHistory.SetOnChange(nullptr);
}

void TtasksUndoControls::SetAllowed(bool allowed)
{
    FAllowed = allowed;
    Update();
}

void TtasksUndoControls::Update()
{
    FUndoAction->setEnabled(FAllowed && FHistory.CanUndo());
    FRedoAction->setEnabled(FAllowed && FHistory.CanRedo());
    // The strip's button follows only the permission; whether a step can actually be undone is
    // checked again in Run.
    FStrip->SetUndoEnabled(FAllowed);
}

void TtasksUndoControls::HistoryChanged()
{
    const TtasksUndoStep *next = FHistory.NextUndo();
    // The strip is shown only when the last serial has grown since the last change. For example,
    // with FSeen at 4, a delete with serial 5 on top shows the strip, while later changes that
    // leave the last serial at 5 do not.
    if (FHistory.LastSerial() > FSeen) {
        FSeen = FHistory.LastSerial();
        if (next && next->Serial == FSeen && next->Kind == TtasksStepKind::Delete)
            FStrip->ShowFor(DeletedText(DeletedSummaries(*next)), next->Serial);
    }
    // The strip's button takes back its own step only: once another is on top, it goes.
    if (FStrip->Serial() != 0 && (!next || next->Serial != FStrip->Serial()))
        FStrip->Dismiss();
    Update();
}

void TtasksUndoControls::Undo()
{
    Run(true);
}

void TtasksUndoControls::Redo()
{
    Run(false);
}

void TtasksUndoControls::Run(bool undo)
{
    // The strip's button can be enabled while nothing can be undone, so both the permission and
    // the history are checked here before anything is written.
    if (!FAllowed || !(undo ? FHistory.CanUndo() : FHistory.CanRedo()))
        return;
    // A refusal of the database raises from here into the error box; nothing was written.
    const TtasksUndoOutcome outcome = undo ? FHistory.Undo(getDB()) : FHistory.Redo(getDB());
    if (outcome.Blocked) {
        tasks::dialogs::Tell(FWindow, QMessageBox::Warning, FWindow->windowTitle(),
                             undo ? QStringLiteral("This cannot be undone: the tasks it changed have been changed elsewhere since.")
                                  : QStringLiteral("This cannot be redone: the tasks it changed have been changed elsewhere since."));
        return;
    }
    // The callback may be empty, and it runs only when the step actually changed something.
    if (outcome.Applied && FApplied)
        FApplied(outcome);
}
