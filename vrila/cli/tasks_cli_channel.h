#pragma once

// How a command reaches the running program, and how that program answers it. The program runs
// the command itself, so its window shows the change at once and can undo it; when no program
// runs, the command is run here on the database under SQLite's locking.

#include "tasks_cli.h"

#include <QStringList>
#include <functional>
#include <optional>

class TqorMessage;

inline constexpr char VRILA_CHANNEL[] = "qor_vrila";       // the running program's channel
inline constexpr char VRILA_COMMAND_SHOW[] = "vrila_command_show"; // show and raise the window
inline constexpr char VRILA_COMMAND_CLI[] = "vrila_command_cli";   // a command line to run

enum class TtasksHandOver {
    Answered,   // the running program took it; the result is its answer
    NotRunning, // nothing could be reached: go on alone
    Failed      // reached, but no answer came: it may have been carried out, so nothing is done here
};

// Asks the running program to show and raise its window.
TtasksHandOver HandOverStart();
TtasksHandOver HandOverCommand(const QStringList &arguments, TtasksCliResult &result);

// Runs the command line: by the running program, else here on the database the settings name.
TtasksCliResult RunCliFromHere(const QStringList &arguments);
// The same for an already read command (the quick window's new task).
TtasksCliResult RunCliFromHere(const TtasksCliCommand &command);
// The arguments that stand for a read command (as typed, they would read back the same).
QStringList CliArgumentsOf(const TtasksCliCommand &command);

// The running program's side: answers VRILA_COMMAND_SHOW with `show` and VRILA_COMMAND_CLI by running
// it on the list; false for any other command.
bool AnswerProgramCommand(const TqorMessage &request, TqorMessage &response, TtasksDB &db, TtasksTaskList &list,
                          const std::function<void()> &afterWrite, const std::function<void()> &show);

// `vrila sync` handed over: the running program waits this long for the sync it starts, on the channel's
// worker thread; the command line waits for that answer a little longer.
inline constexpr int SyncAnswerWaitMs = 5 * 60 * 1000;
inline constexpr int SyncHandOverWaitMs = SyncAnswerWaitMs + 30000;

// What the running program's sync came to: ended (ok, with the summary, or failed, with the reason),
// or still running when the wait was over.
struct TtasksSyncOutcome
{
    bool Ended = false;
    bool Ok = false;
    QString Text;
};
// The running program's side of `vrila sync`, on the channel's worker thread (never the window's):
// `sync` runs one sync and waits for it. Nothing for any other command.
std::optional<TqorMessage> AnswerSyncCommand(const TqorMessage &request, const std::function<TtasksSyncOutcome()> &sync);
