/*
 * Edits a repeat rule as a TtasksRepeatParts: how often and in what unit, on which weekdays for
 * weekly rules, which day for monthly rules, how the rule ends (never, on a date, after a count),
 * and whether the next date counts from the due date or from completion. SetParts copies parts
 * into the widgets and Parts reads them back, so the index-to-value mappings in the two must
 * mirror each other. Every control change calls Update, which rebuilds the parts from the widgets,
 * enables only the controls that apply, and writes the rule in words. The constructor ends with
 * SetParts on default parts, so a new dialog already shows a consistent state.
 */
#include "tasks_repeat_dialog.h"

#include "qor_clock.h"
#include "tasks_window_place.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Sets the object name and accessible name, and returns the same pointer so a widget can be made
// and named in one expression.
template <typename T>
T *Named(T *widget, const char *name, const QString &accessible)
{
    widget->setObjectName(QLatin1String(name));
    widget->setAccessibleName(accessible);
    return widget;
}

// Uses the C locale so names are English whatever the user's locale. Qt numbers days from 1 for
// Monday to 7 for Sunday.
QString DayName(int day)
{
    return QLocale::c().dayName(day, QLocale::LongFormat);
}
} // namespace

TtasksRepeatDialog::TtasksRepeatDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgRepeat"));
    setWindowTitle(QStringLiteral("Repeat"));
    setAccessibleName(QStringLiteral("Repeat"));
    KeepWithinScreen(this);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    auto *every = new QHBoxLayout;
    sbRepeatInterval = Named(new QSpinBox(this), "sbRepeatInterval", QStringLiteral("Every how many"));
    // Interval runs from 1 to 999, so a zero interval cannot be entered.
    sbRepeatInterval->setRange(1, 999);
    cbRepeatFrequency = Named(new QComboBox(this), "cbRepeatFrequency", QStringLiteral("Repeat unit"));
    // Parts casts this combo's index straight to TtasksRepeatParts::TFrequency, so this order must
    // match that enum.
    cbRepeatFrequency->addItems({QStringLiteral("days"), QStringLiteral("weeks"), QStringLiteral("months"), QStringLiteral("years")});
    every->addWidget(sbRepeatInterval);
    every->addWidget(cbRepeatFrequency);
    every->addStretch();
    auto *everyLabel = new QLabel(QStringLiteral("&Every"), this);
    everyLabel->setBuddy(sbRepeatInterval);
    form->addRow(everyLabel, every);

    pnlRepeatWeekdays = Named(new QWidget(this), "pnlRepeatWeekdays", QStringLiteral("On weekdays"));
    auto *days = new QHBoxLayout(pnlRepeatWeekdays);
    days->setContentsMargins(0, 0, 0, 0);
    static const char *const dayNames[] = {"cbxRepeatMonday", "cbxRepeatTuesday", "cbxRepeatWednesday", "cbxRepeatThursday",
                                           "cbxRepeatFriday", "cbxRepeatSaturday", "cbxRepeatSunday"};
    // cbxRepeatDay[0] is Monday and stands for weekday 1. Each caption is the first three letters,
    // for example "Mon", and the full name is the accessible name.
    for (int day = 0; day < 7; ++day) {
        cbxRepeatDay[day] = Named(new QCheckBox(DayName(day + 1).left(3), pnlRepeatWeekdays), dayNames[day], DayName(day + 1));
        days->addWidget(cbxRepeatDay[day]);
    }
    form->addRow(QStringLiteral("On"), pnlRepeatWeekdays);

    pnlRepeatMonthly = Named(new QWidget(this), "pnlRepeatMonthly", QStringLiteral("Day of the month"));
    auto *monthly = new QVBoxLayout(pnlRepeatMonthly);
    monthly->setContentsMargins(0, 0, 0, 0);
    rbRepeatMonthlyDueDay = Named(new QRadioButton(QStringLiteral("on the day of the due date"), pnlRepeatMonthly),
                                  "rbRepeatMonthlyDueDay", QStringLiteral("On the day of the due date"));
    auto *dayRow = new QHBoxLayout;
    rbRepeatMonthlyDay = Named(new QRadioButton(QStringLiteral("on day"), pnlRepeatMonthly), "rbRepeatMonthlyDay",
                               QStringLiteral("On a day of the month"));
    sbRepeatMonthDay = Named(new QSpinBox(pnlRepeatMonthly), "sbRepeatMonthDay", QStringLiteral("Day of the month"));
    // 0 shows as "last". Parts turns 0 into MonthDay -1, and SetParts turns any negative MonthDay
    // back into 0.
    sbRepeatMonthDay->setRange(0, 31);
    sbRepeatMonthDay->setSpecialValueText(QStringLiteral("last"));
    dayRow->addWidget(rbRepeatMonthlyDay);
    dayRow->addWidget(sbRepeatMonthDay);
    dayRow->addStretch();
    auto *weekdayRow = new QHBoxLayout;
    rbRepeatMonthlyWeekday = Named(new QRadioButton(QStringLiteral("on the"), pnlRepeatMonthly), "rbRepeatMonthlyWeekday",
                                   QStringLiteral("On a weekday of the month"));
    cbRepeatPosition = Named(new QComboBox(pnlRepeatMonthly), "cbRepeatPosition", QStringLiteral("Which one in the month"));
    // Indexes 0 to 3 are Position 1 to 4, and index 4, "last", is Position -1.
    cbRepeatPosition->addItems({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third"),
                                QStringLiteral("fourth"), QStringLiteral("last")});
    cbRepeatPositionDay = Named(new QComboBox(pnlRepeatMonthly), "cbRepeatPositionDay", QStringLiteral("Weekday"));
    for (int day = 1; day <= 7; ++day)
        cbRepeatPositionDay->addItem(DayName(day));
    weekdayRow->addWidget(rbRepeatMonthlyWeekday);
    weekdayRow->addWidget(cbRepeatPosition);
    weekdayRow->addWidget(cbRepeatPositionDay);
    weekdayRow->addStretch();
    monthly->addWidget(rbRepeatMonthlyDueDay);
    monthly->addLayout(dayRow);
    monthly->addLayout(weekdayRow);
    form->addRow(QStringLiteral("Monthly"), pnlRepeatMonthly);

    auto *ends = new QVBoxLayout;
    rbRepeatEndNever = Named(new QRadioButton(QStringLiteral("&never"), this), "rbRepeatEndNever", QStringLiteral("Never ends"));
    auto *untilRow = new QHBoxLayout;
    rbRepeatEndUntil = Named(new QRadioButton(QStringLiteral("&until"), this), "rbRepeatEndUntil", QStringLiteral("Ends on a date"));
    edRepeatUntil = Named(new QDateEdit(this), "edRepeatUntil", QStringLiteral("Last day"));
    edRepeatUntil->setCalendarPopup(true);
    edRepeatUntil->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    untilRow->addWidget(rbRepeatEndUntil);
    untilRow->addWidget(edRepeatUntil);
    untilRow->addStretch();
    auto *countRow = new QHBoxLayout;
    rbRepeatEndCount = Named(new QRadioButton(QStringLiteral("&after"), this), "rbRepeatEndCount",
                             QStringLiteral("Ends after a number of times"));
    sbRepeatCount = Named(new QSpinBox(this), "sbRepeatCount", QStringLiteral("Number of times"));
    sbRepeatCount->setRange(1, 9999);
    sbRepeatCount->setSuffix(QStringLiteral(" times"));
    countRow->addWidget(rbRepeatEndCount);
    countRow->addWidget(sbRepeatCount);
    countRow->addStretch();
    ends->addWidget(rbRepeatEndNever);
    ends->addLayout(untilRow);
    ends->addLayout(countRow);
    form->addRow(QStringLiteral("Ends"), ends);
    // The end and "next date" radios share one parent, so without these groups all five would be
    // exclusive together. The groups make each set exclusive on its own. The monthly radios are
    // exclusive as siblings inside pnlRepeatMonthly.
    auto *endGroup = new QButtonGroup(this);
    for (QRadioButton *button : {rbRepeatEndNever, rbRepeatEndUntil, rbRepeatEndCount})
        endGroup->addButton(button);

    auto *from = new QVBoxLayout;
    rbRepeatFromDue = Named(new QRadioButton(QStringLiteral("from the &due date"), this), "rbRepeatFromDue",
                            QStringLiteral("Next date counts from the due date"));
    rbRepeatAfterDone = Named(new QRadioButton(QStringLiteral("from the day it is d&one"), this), "rbRepeatAfterDone",
                              QStringLiteral("Next date counts from the day it is done"));
    from->addWidget(rbRepeatFromDue);
    from->addWidget(rbRepeatAfterDone);
    form->addRow(QStringLiteral("Next date"), from);
    auto *fromGroup = new QButtonGroup(this);
    fromGroup->addButton(rbRepeatFromDue);
    fromGroup->addButton(rbRepeatAfterDone);

    lblRepeatWords = Named(new QLabel(this), "lblRepeatWords", QStringLiteral("The rule in words"));
    lblRepeatWords->setWordWrap(true);
    layout->addWidget(lblRepeatWords);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("bbRepeat"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnRepeatOk"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnRepeatCancel"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Every control that Parts reads is wired to Update, so the words and the enabled states
    // follow each edit.
    const auto update = [this] { Update(); };
    connect(cbRepeatFrequency, &QComboBox::currentIndexChanged, this, update);
    for (QSpinBox *spin : {sbRepeatInterval, sbRepeatMonthDay, sbRepeatCount})
        connect(spin, &QSpinBox::valueChanged, this, update);
    for (QComboBox *combo : {cbRepeatPosition, cbRepeatPositionDay})
        connect(combo, &QComboBox::currentIndexChanged, this, update);
    for (QCheckBox *box : cbxRepeatDay)
        connect(box, &QCheckBox::toggled, this, update);
    for (QRadioButton *button : {rbRepeatMonthlyDueDay, rbRepeatMonthlyDay, rbRepeatMonthlyWeekday, rbRepeatEndNever,
                                 rbRepeatEndUntil, rbRepeatEndCount, rbRepeatFromDue, rbRepeatAfterDone})
        connect(button, &QRadioButton::toggled, this, update);
    connect(edRepeatUntil, &QDateEdit::dateChanged, this, update);

    // The default end date is three months from today. SetParts keeps it when the parts have no
    // Until, so choosing "until" starts from there.
    edRepeatUntil->setDate(qor::Now().date().addMonths(3));
    SetParts(TtasksRepeatParts());
}

// Each setter below fires Update on a partly filled state. The final Update call makes the
// finished state the one shown.
void TtasksRepeatDialog::SetParts(const TtasksRepeatParts &parts)
{
    cbRepeatFrequency->setCurrentIndex(parts.Frequency);
    sbRepeatInterval->setValue(parts.Interval);
    for (int day = 0; day < 7; ++day)
        cbxRepeatDay[day]->setChecked(parts.Weekdays.contains(day + 1));
    rbRepeatMonthlyDueDay->setChecked(parts.MonthlyBy == TtasksRepeatParts::OnDueDay);
    rbRepeatMonthlyDay->setChecked(parts.MonthlyBy == TtasksRepeatParts::OnMonthDay);
    rbRepeatMonthlyWeekday->setChecked(parts.MonthlyBy == TtasksRepeatParts::OnWeekday);
    // Negative MonthDay maps to the "last" value 0.
    sbRepeatMonthDay->setValue(parts.MonthDay < 0 ? 0 : parts.MonthDay);
    // Negative Position selects "last". Other values are clamped to 1..4, so Position 7 shows
    // "fourth", and PositionDay is clamped to 1..7.
    cbRepeatPosition->setCurrentIndex(parts.Position < 0 ? 4 : std::clamp(parts.Position, 1, 4) - 1);
    cbRepeatPositionDay->setCurrentIndex(std::clamp(parts.PositionDay, 1, 7) - 1);
    // The date and the count load even when they are not the chosen end, so switching the end
    // later keeps them.
    if (parts.Until.isValid())
        edRepeatUntil->setDate(parts.Until);
    if (parts.Count > 0)
        sbRepeatCount->setValue(parts.Count);
    // A valid Until wins over a count. A count of 0 or less with no Until means the rule never
    // ends.
    rbRepeatEndUntil->setChecked(parts.Until.isValid());
    rbRepeatEndCount->setChecked(!parts.Until.isValid() && parts.Count > 0);
    rbRepeatEndNever->setChecked(!parts.Until.isValid() && parts.Count <= 0);
    rbRepeatAfterDone->setChecked(parts.Mode == TtasksRepeatMode::AfterDone);
    // Any mode other than AfterDone shows "from the due date", and Parts reads that back as
    // Calendar.
    rbRepeatFromDue->setChecked(parts.Mode != TtasksRepeatMode::AfterDone);
    Update();
}

TtasksRepeatParts TtasksRepeatDialog::Parts() const
{
    TtasksRepeatParts parts;
    // An empty combo's index -1 is clamped to 0 before the cast.
    parts.Frequency = static_cast<TtasksRepeatParts::TFrequency>(std::max(0, cbRepeatFrequency->currentIndex()));
    parts.Interval = sbRepeatInterval->value();
    for (int day = 0; day < 7; ++day)
        if (cbxRepeatDay[day]->isChecked())
            parts.Weekdays << day + 1;
    // Falls back to OnDueDay when neither of the other two monthly radios is checked, including
    // when none is.
    parts.MonthlyBy = rbRepeatMonthlyDay->isChecked()       ? TtasksRepeatParts::OnMonthDay
                    : rbRepeatMonthlyWeekday->isChecked() ? TtasksRepeatParts::OnWeekday
                                                          : TtasksRepeatParts::OnDueDay;
    // MonthDay, Position and PositionDay are filled even when not chosen. Until and Count are
    // filled only for their own end radio.
    parts.MonthDay = sbRepeatMonthDay->value() == 0 ? -1 : sbRepeatMonthDay->value();
    parts.Position = cbRepeatPosition->currentIndex() == 4 ? -1 : cbRepeatPosition->currentIndex() + 1;
    parts.PositionDay = cbRepeatPositionDay->currentIndex() + 1;
    if (rbRepeatEndUntil->isChecked())
        parts.Until = edRepeatUntil->date();
    if (rbRepeatEndCount->isChecked())
        parts.Count = sbRepeatCount->value();
    parts.Mode = rbRepeatAfterDone->isChecked() ? TtasksRepeatMode::AfterDone : TtasksRepeatMode::Calendar;
    return parts;
}

// The whole monthly panel is disabled unless the frequency is monthly. Inside it, the day spin and
// the two position combos follow their own radios.
void TtasksRepeatDialog::Update()
{
    const TtasksRepeatParts parts = Parts();
    pnlRepeatWeekdays->setEnabled(parts.Frequency == TtasksRepeatParts::Weekly);
    pnlRepeatMonthly->setEnabled(parts.Frequency == TtasksRepeatParts::Monthly);
    sbRepeatMonthDay->setEnabled(rbRepeatMonthlyDay->isChecked());
    cbRepeatPosition->setEnabled(rbRepeatMonthlyWeekday->isChecked());
    cbRepeatPositionDay->setEnabled(rbRepeatMonthlyWeekday->isChecked());
    edRepeatUntil->setEnabled(rbRepeatEndUntil->isChecked());
    sbRepeatCount->setEnabled(rbRepeatEndCount->isChecked());
    // Builds the words from the same parts the dialog would return, so the label matches what
    // Parts gives the caller.
    lblRepeatWords->setText(QStringLiteral("Repeats ") + RepeatText(RepeatOfParts(parts)));
}
