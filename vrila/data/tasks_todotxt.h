#pragma once

// Tasks as todo.txt lines: "x" and the completion date for a finished task, the creation date,
// the summary, "+word" for each tag and "@word" for each context (blanks in a tag's name become
// "_") and "due:YYYY-MM-DD". Reading takes "+word" and "@word" as tags, keeping which each was, and
// drops a priority "(A)".

#include "tasks_format_error.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

struct TtasksTodoTxtTask
{
    QString Summary; // one line; other key:value words stay in it
    QDate Created;
    QDate Due;
    QDate Completed; // may be null on a task marked done
    bool Done = false;
    QStringList Tags;     // "+project", without the sign
    QStringList Contexts; // "@context", without the sign
    int Line = 0;     // where it stood in the text read; 0: not read
};

QString TodoTxtLineOf(const TtasksTodoTxtTask &task);
// One line per task, UTF-8, each ended by a line feed.
QByteArray TasksToTodoTxt(const std::vector<TtasksTodoTxtTask> &tasks);
// A task per line that is not blank. A date that is no real day, a "due:" that is no date, a second
// "due:" or a line with no task text raises EtasksFormatError with the line, as does text that is
// not UTF-8.
std::vector<TtasksTodoTxtTask> TodoTxtToTasks(const QByteArray &text);
