#pragma once

// The command line: what a `vrila <command>` asks for, read from its arguments, and its run against
// a database and a task list. The same run serves a command typed into a shell with no program
// running and one the running program receives over its channel, so both write the same way.

#include "tasks_dates.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TtasksDB;
class TtasksTaskList;

// Exit statuses of a command.
inline constexpr int CliDone = 0;
inline constexpr int CliNotFound = 1;
inline constexpr int CliFailed = 1; // a sync that did not complete
inline constexpr int CliUsage = 2; // bad arguments, and a write the database refused

enum class TtasksCliKind { None, Help, Add, List, Done, Undone, Delete, Quick, Sync, Tags };

struct TtasksCliCommand
{
    TtasksCliKind Kind = TtasksCliKind::None;
    QString Summary;
    QString Note;
    QString Due; // the WHEN as typed; empty: the due date of a new task in the window
    bool HasDue = false;
    QStringList Tags; // names
    QStringList NewTags; // names given with --new-tag: made when no tag has them
    bool Create = false; // --create: any tag named that none has is made
    QString Repeat;   // the RRULE as typed; empty: the task does not repeat
    bool AfterDone = false; // the next date counts from the day the task is finished
    bool All = false;
    bool Json = false;
    QString Id; // the id or its prefix
    QString Account; // sync --account: the server's address; empty: run one sync
    QString User;    // sync --user
    TtasksCliKind HelpFor = TtasksCliKind::None; // the command whose help is asked for
};

struct TtasksCliParsed
{
    std::optional<TtasksCliCommand> Command; // none: no command word, the window starts
    QString Error;                           // set for bad arguments
};

// The arguments after the program's name. A first argument that names no command gives no command
// (and no error), so that the program's own options are read as before.
TtasksCliParsed ParseCliArguments(const QStringList &arguments);
bool IsCliCommandWord(const QString &word);

// WHEN: hour, 4hours, today, tomorrow, unplanned (the window's due choices, rounded and carried past
// the night by `rule`; today is the "Today" of the list's menu, four hours on), a weekday's name
// (mon or monday: the next such day after today) with an optional " HH:MM", "yyyy-MM-dd HH:mm" or
// "yyyy-MM-dd" (the day's start). Unplanned gives a null date-time; anything else not understood
// gives none.
std::optional<QDateTime> ParseWhen(const QString &text, const QDateTime &now, const TtasksNightRule &rule);

// The help of all commands, or of one.
QString CliHelpText();
QString CliCommandHelpText(TtasksCliKind kind);

struct TtasksCliResult
{
    int Status = CliDone;
    QString Out; // for stdout
    QString Err; // for stderr
    bool TagsMade = false; // the command made new tags
};

// Runs the command on the database through the list's writes (the same as the window's, undo steps
// included when the list records them). afterWrite runs after each stored write.
TtasksCliResult RunCliCommand(const TtasksCliCommand &command, TtasksDB &db, TtasksTaskList &list,
                              const std::function<void()> &afterWrite = {});
// Parses and runs; what a running program does with the arguments it receives.
TtasksCliResult RunCliArguments(const QStringList &arguments, TtasksDB &db, TtasksTaskList &list,
                                const std::function<void()> &afterWrite = {});

// The text of one listed task: id prefix, a mark when finished, due and the summary's first line.
QString CliTaskLine(const QString &idPrefix, bool done, const QDateTime &due, const QString &summary);
// The due date as the command line writes and reads it ("yyyy-MM-dd HH:mm", "yyyy-MM-dd" for the start
// of a day, "unplanned").
QString CliDueText(const QDateTime &due);
