#include "tasks_editor_panel.h"

#include "qor_clock.h"
#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_editor_draft.h"
#include "tasks_repeat_dialog.h"
#include "tasks_remind.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_tags_view.h"
#include "tasks_task_list.h"
#include "tasks_tasks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QShortcut>
#include <QSplitter>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>

namespace {
// Beside each preset the due time it gives now ("4 Hours (18:00)"), so nobody is surprised by the
// night rule; the accessible name stays the preset's own.
void ShowPresetTimes(QButtonGroup *choices)
{
    const QDateTime now = qor::Now();
    const QLocale locale;
    // Hours and minutes: the presets give whole minutes.
    const QString timeFormat = locale.timeFormat(QLocale::ShortFormat).remove(QLatin1String(":ss")).remove(QLatin1String(":s"));
    for (QAbstractButton *button : choices->buttons()) {
        const auto choice = static_cast<TtasksDueChoice>(choices->id(button));
        const int hours = DueChoiceHours(choice);
        if (hours < 0)
            continue;
        QVariant caption = button->property("presetCaption");
        if (!caption.isValid()) {
            caption = button->text();
            button->setProperty("presetCaption", caption);
            button->setAccessibleName(caption.toString().remove(QLatin1Char('&')));
        }
        const QDateTime due = DueDateFromNow(hours, now, CurrentNightRule());
        QString when = locale.toString(due.time(), timeFormat);
        if (due.date() != now.date() && !(choice == TtasksDueChoice::Tomorrow && due.date() == now.date().addDays(1)))
            when = locale.toString(due.date(), QStringLiteral("ddd")) + QLatin1Char(' ') + when;
        button->setText(QStringLiteral("%1 (%2)").arg(caption.toString(), when));
        button->setAccessibleDescription(QStringLiteral("Due %1").arg(when));
    }
}
} // namespace

TtasksEditorPanel::TtasksEditorPanel(const TWidgets &widgets, TtasksTaskList &list, const ItasksTagsControlerRef &tags,
                                     std::function<void()> showWindow, QWidget *window)
    : QObject(window), W(widgets), FList(list), FTags(tags), FShowWindow(std::move(showWindow)), FWindow(window)
{
    W.Note->installEventFilter(this);
    // "Remind" stands beside "Repeat", under the due date's row, which is full already.
    QWidget *row = W.Repeat ? W.Repeat->parentWidget() : W.ExactPanel->parentWidget();
    FRemind = new QComboBox(row);
    FRemind->setObjectName(QStringLiteral("cbxRemind"));
    FRemind->setAccessibleName(QStringLiteral("Remind"));
    FRemind->setToolTip(QStringLiteral("When the reminder comes: at the due time or ahead of it"));
    auto *remindLabel = new QLabel(QStringLiteral("Re&mind"), row);
    remindLabel->setObjectName(QStringLiteral("lblRemind"));
    remindLabel->setBuddy(FRemind);
    if (auto *layout = qobject_cast<QBoxLayout *>(row->layout())) {
        // Before the row's closing stretch, where there is one.
        const int at = layout->count() > 0 && layout->itemAt(layout->count() - 1)->spacerItem() ? layout->count() - 1
                                                                                                   : layout->count();
        layout->insertSpacing(at, 12);
        layout->insertWidget(at + 1, remindLabel);
        layout->insertWidget(at + 2, FRemind);
    }
    QWidget::setTabOrder(W.Repeat ? static_cast<QWidget *>(W.Repeat) : W.GeneralExact, FRemind);
    SetRemind({});
    ShowPresetTimes(W.Choices);
    auto *presetTimes = new QTimer(this);
    connect(presetTimes, &QTimer::timeout, this, [this] {
        if (!W.GeneralPanel->isHidden())
            ShowPresetTimes(W.Choices);
    });
    presetTimes->start(30000);
    // The keys stay in the due row when it changes modes: the panel with the focus is hidden.
    auto backToPresets = [this](bool keys) {
        SetDueDateMode(TDueDateMode::General);
        if (keys)
            if (QAbstractButton *choice = W.Choices->checkedButton())
                choice->setFocus(Qt::OtherFocusReason);
    };
    connect(W.GeneralBox, &QCheckBox::clicked, this, [this, backToPresets](bool checked) {
        if (checked && !FSettingMode)
            backToPresets(W.GeneralBox->hasFocus());
    });
    // Tab walks through each section of the date and the time first: a key goes straight back.
    auto *presets = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_G), W.ExactPanel, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    presets->setObjectName(QStringLiteral("scGeneralDatetime"));
    connect(presets, &QShortcut::activated, this, [backToPresets] { backToPresets(true); });
    W.GeneralBox->setToolTip(QStringLiteral("Back to the general choices (Alt+G)"));
    connect(W.GeneralExact, &QRadioButton::toggled, this, [this](bool checked) {
        if (!checked || FSettingMode)
            return;
        const bool keys = W.GeneralPanel->isAncestorOf(QApplication::focusWidget());
        SetDueDateMode(TDueDateMode::Exact, false);
        // After the arrow key's own handling, which hands the focus to the choice just hidden.
        if (keys)
            QTimer::singleShot(0, W.Date, [date = W.Date] {
                if (date->isVisible())
                    date->setFocus(Qt::OtherFocusReason);
            });
    });
    if (W.Repeat) {
        // In the order of TtasksRepeatPreset.
        W.Repeat->addItems({QStringLiteral("None"), QStringLiteral("Daily"), QStringLiteral("Weekdays"), QStringLiteral("Weekly"),
                            QStringLiteral("Monthly"), QStringLiteral("Yearly"), QStringLiteral("Custom...")});
        connect(W.Repeat, &QComboBox::activated, this, [this](int index) { RepeatChosen(index); });
    }
}

void TtasksEditorPanel::SetRepeat(const TtasksRepeat &repeat)
{
    FRepeat = repeat;
    if (!W.Repeat)
        return;
    const int custom = static_cast<int>(TtasksRepeatPreset::Custom);
    const TtasksRepeatPreset preset = PresetOfRepeat(repeat);
    // A rule of its own shows in words in the Custom item; choosing it again opens the dialog.
    W.Repeat->setItemText(custom, preset == TtasksRepeatPreset::Custom ? QStringLiteral("Custom: ") + RepeatText(repeat)
                                                                       : QStringLiteral("Custom..."));
    W.Repeat->setCurrentIndex(static_cast<int>(preset));
    W.Repeat->setToolTip(repeat.IsNull() ? QString() : QStringLiteral("Repeats ") + RepeatText(repeat));
    W.Repeat->setAccessibleDescription(W.Repeat->toolTip());
}

void TtasksEditorPanel::RepeatChosen(int index)
{
    const auto preset = static_cast<TtasksRepeatPreset>(index);
    if (preset != TtasksRepeatPreset::Custom) {
        SetRepeat(RepeatOfPreset(preset));
        return;
    }
    TtasksRepeatDialog dialog(FWindow);
    if (const std::optional<TtasksRepeatParts> parts = PartsOfRepeat(FRepeat)) {
        dialog.SetParts(*parts);
    } else {
        // A new rule starts from the due date: weekly on its weekday.
        TtasksRepeatParts start;
        const QDateTime due = DueDate();
        if (due.isValid())
            start.Weekdays = {due.date().dayOfWeek()};
        dialog.SetParts(start);
    }
    if (tasks::dialogs::Exec(&dialog) == QDialog::Accepted)
        SetRepeat(RepeatOfParts(dialog.Parts()));
    else
        SetRepeat(FRepeat); // the choice shows the rule it had
}

bool TtasksEditorPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The note is plain text: Ctrl+A selects all of it rather than moving to the line's start.
    if (watched == W.Note && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_A && key->modifiers().testFlag(Qt::ControlModifier)) {
            W.Note->selectAll();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TtasksEditorPanel::SetEditMode(bool on)
{
    if (on == FEditing)
        return;
    if (!on)
        FCreating = false;
    FEditing = on;
    FOpened.reset();
    FEditedTaskId.clear();
    Clear();
    Show(on);
    Changed();
}

void TtasksEditorPanel::Changed()
{
    if (FEditing)
        W.Status->setText(FCreating ? QStringLiteral("Creating Task") : QStringLiteral("Editing Task"));
    emit StateChanged();
}

void TtasksEditorPanel::Close()
{
    if (FEditing)
        return SetEditMode(false);
    // Not open: still empty and hidden, as at the start.
    Clear();
    Show(false);
}

void TtasksEditorPanel::Show(bool shown)
{
    if (!shown) {
        if (W.Panel->isVisible())
            FHeight = W.Panel->height();
        W.Panel->hide();
        return;
    }
    W.Panel->show();
    const int total = W.Splitter->height();
    if (total > 0) {
        const int edit = std::clamp(FHeight, 100, std::max(100, total - 100));
        W.Splitter->setSizes({total - edit - W.Splitter->handleWidth(), edit});
    }
    W.Summary->setFocus();
}

void TtasksEditorPanel::Reshow()
{
    if (!W.Panel->isHidden())
        Show(true);
}

int TtasksEditorPanel::Height() const
{
    return W.Panel->isVisible() ? W.Panel->height() : FHeight;
}

void TtasksEditorPanel::Clear()
{
    W.Summary->clear();
    W.Note->clear();
    SetPickersToRoundedNow();
    SetRepeat(TtasksRepeat());
    SetRemind({});
}

void TtasksEditorPanel::SetRemind(const QList<int> &offsets)
{
    FillRemindChoice(FRemind, offsets);
}

void TtasksEditorPanel::SetPickers(const QDateTime &value)
{
    W.Date->setDate(value.date());
    W.Time->setTime(value.time());
}

void TtasksEditorPanel::SetPickersToRoundedNow()
{
    SetPickers(RoundDateTime(TqorDateUnit::Minutes, CurrentNightRule().Granularity, qor::Now()));
}

void TtasksEditorPanel::OpenNew(TtasksTag *groupTag)
{
    if (!Settle())
        return;
    SetEditMode(false);
    FCreating = true;
    SetEditMode(true);
    FTags->UncheckAll();
    if (groupTag)
        groupTag->SetChecked(true);
    if (DueChoiceOf(tasks::default_duedatetime) == TtasksDueChoice::Exact)
        SetDueDateMode(TDueDateMode::Exact, true);
    else
        SetDueDateMode(TDueDateMode::General);
    SetRemind(DefaultRemindBefore());
    RememberOpened();
}

void TtasksEditorPanel::OpenTask(const TtasksTask &task)
{
    // The task object goes away with the next reload; keep what is needed.
    const TtasksTask copy = task;
    if (!Settle())
        return;
    FCreating = false;
    SetEditMode(true);
    bool hasDue = false;
    if (const std::optional<TtasksTaskFields> stored = SelectTaskById(getDB(), copy.Id)) {
        W.Summary->setText(stored->Summary);
        W.Note->setPlainText(stored->Note);
        hasDue = !stored->Due.isNull();
        if (hasDue)
            SetPickers(stored->Due);
        SetRepeat(stored->Repeat.value_or(TtasksRepeat()));
    }
    // Exact mode shows today and the current time rounded, never another task's values.
    if (!hasDue)
        SetPickersToRoundedNow();
    CheckTagsOf(*FTags, copy.TagIds);
    SetDueDateMode(hasDue ? TDueDateMode::Exact : TDueDateMode::General, false);
    SetRemind(SelectRemindBefore(getDB(), copy.Id));
    FEditedTaskId = copy.Id;
    RememberOpened();
}

void TtasksEditorPanel::RememberOpened()
{
    FOpened = Held();
    Changed();
}

void TtasksEditorPanel::SetDueDateMode(TDueDateMode mode, bool reset)
{
    FSettingMode = true;
    if (mode == TDueDateMode::General) {
        W.ExactPanel->hide();
        ShowPresetTimes(W.Choices);
        W.GeneralPanel->show();
        // "Exact" as the default opens the exact pickers; in general mode it falls back to unplanned.
        W.Choices->button(static_cast<int>(GeneralDueChoiceOf(tasks::default_duedatetime)))->setChecked(true);
    } else {
        W.GeneralBox->setChecked(false);
        W.GeneralPanel->hide();
        W.ExactPanel->show();
        if (reset)
            SetPickers(qor::Now());
    }
    FSettingMode = false;
}

QDateTime TtasksEditorPanel::DueDate() const
{
    if (!W.GeneralPanel->isHidden())
        return DueDateFromNow(DueChoiceHours(static_cast<TtasksDueChoice>(W.Choices->checkedId())));
    return QDateTime(W.Date->date(), W.Time->time());
}

void TtasksEditorPanel::RetickTags(const QStringList &tagIds)
{
    if (FEditing)
        CheckTagsOf(*FTags, tagIds.join(QLatin1Char(',')));
}

void TtasksEditorPanel::Save()
{
    if (!FEditing)
        return;
    TtasksTaskFields fields;
    fields.Id = FEditedTaskId.isEmpty() ? NewId() : FEditedTaskId;
    fields.Summary = W.Summary->text();
    fields.Note = W.Note->toPlainText();
    fields.Due = DueDate();
    fields.TagIds = CheckedTagIds(*FTags);
    fields.Repeat = FRepeat;
    fields.RemindBefore = ChosenRemindBefore(FRemind);
    // A refused save raises here and leaves the editor open with what the user typed.
    FList.SaveTask(getDB(), fields, FCreating);
    FEditedTaskId = fields.Id;
    emit Saved(fields.Id);
}

TtasksEditorControls TtasksEditorPanel::Controls() const
{
    return {W.Summary, W.Note, FTags.get(), W.GeneralPanel, W.Choices, W.Date, W.Time};
}

TtasksDraft TtasksEditorPanel::Held() const
{
    TtasksDraft draft = ReadEditor(Controls(), FCreating, FEditedTaskId);
    draft.Repeat = FRepeat;
    draft.RemindBefore = ChosenRemindBefore(FRemind);
    return draft;
}

bool TtasksEditorPanel::HoldsChanges() const
{
    return FEditing && FTags && (!FOpened || Held() != *FOpened);
}

bool TtasksEditorPanel::Settle()
{
    if (!HoldsChanges())
        return true;
    FShowWindow();
    // Ended while asking counts as Cancel: the input is kept as a draft when the window goes.
    const TtasksUnsavedAnswer answer = AskToSaveChanges(FWindow);
    if (answer == TtasksUnsavedAnswer::Cancel)
        return false;
    if (answer == TtasksUnsavedAnswer::Save)
        Save(); // a refused save raises: the editor stays as it is
    SetEditMode(false);
    return true;
}

void TtasksEditorPanel::OfferKeptDraft()
{
    const std::optional<TtasksDraft> draft = TakeKeptDraft(FWindow);
    if (!draft)
        return;
    // A task deleted since is saved as a new one.
    const bool stillThere = !draft->Creating && SelectTaskById(getDB(), draft->TaskId).has_value();
    FCreating = !stillThere;
    SetEditMode(true);
    FEditedTaskId = stillThere ? draft->TaskId : QString();
    SetRemind(stillThere ? SelectRemindBefore(getDB(), draft->TaskId) : DefaultRemindBefore());
    FillEditor(Controls(), *draft, [this](bool exact) { SetDueDateMode(exact ? TDueDateMode::Exact : TDueDateMode::General, false); });
    SetRepeat(draft->Repeat);
    if (draft->RemindBefore)
        SetRemind(*draft->RemindBefore);
    Changed();
}

void TtasksEditorPanel::KeepUnsaved()
{
    if (HoldsChanges())
        KeepDraft(Held());
}
