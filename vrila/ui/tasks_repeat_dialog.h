#pragma once

// The editor's dialog for a repeat rule of its own: how often, on which days, until when, and
// whether the next date counts from the due date or from the day the task is done.

#include "tasks_repeat.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QSpinBox;
class QWidget;

class TtasksRepeatDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TtasksRepeatDialog(QWidget *parent = nullptr);

    void SetParts(const TtasksRepeatParts &parts);
    TtasksRepeatParts Parts() const;

    QComboBox *cbRepeatFrequency = nullptr;
    QSpinBox *sbRepeatInterval = nullptr;
    QWidget *pnlRepeatWeekdays = nullptr;
    QCheckBox *cbxRepeatDay[7] = {}; // Monday first
    QWidget *pnlRepeatMonthly = nullptr;
    QRadioButton *rbRepeatMonthlyDueDay = nullptr;
    QRadioButton *rbRepeatMonthlyDay = nullptr;
    QSpinBox *sbRepeatMonthDay = nullptr; // 0 stands for the last day
    QRadioButton *rbRepeatMonthlyWeekday = nullptr;
    QComboBox *cbRepeatPosition = nullptr;
    QComboBox *cbRepeatPositionDay = nullptr;
    QRadioButton *rbRepeatEndNever = nullptr;
    QRadioButton *rbRepeatEndUntil = nullptr;
    QDateEdit *edRepeatUntil = nullptr;
    QRadioButton *rbRepeatEndCount = nullptr;
    QSpinBox *sbRepeatCount = nullptr;
    QRadioButton *rbRepeatFromDue = nullptr;
    QRadioButton *rbRepeatAfterDone = nullptr;
    QLabel *lblRepeatWords = nullptr;

private:
    void Update();
};
