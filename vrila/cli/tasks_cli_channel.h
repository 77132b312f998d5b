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
    Answered,    // the running program took it; the result is its answer
    NotRunning,  // nothing could be reached: go on alone
    Failed,      // reached, but no answer came: it may have been carried out, so nothing is done here
    OtherFolder  // the running program keeps another data folder (another profile): go on alone
};

// The data folder a command comes from and a program answers for, as its canonical path.
QString CliDataFolder();

// What a start of the window comes to: it runs here (this process now holds the instance lock), or
// it was handed to the program that runs (Status 0), or it cannot be (Status 1, the reason in Err).
struct TtasksStart
{
    bool RunHere = false;
    int Status = 0;
    QString Err;
};
// One program per user, whatever the timing: a start takes the instance lock, else it asks the
// program holding it to show its window, waiting up to waitMs for one that is starting, ending or busy.
inline constexpr int StartHandOverWaitMs = 30000;
TtasksStart StartOrHandOver(int waitMs = StartHandOverWaitMs);

// A command to the running program. A write carries a request id of its own; when no answer comes
// within attemptMs it is sent again with the same id (the program carries out an id once and
// answers a repeat with the first outcome), until totalMs are over.
inline constexpr int CliAttemptWaitMs = 10000;
inline constexpr int CliHandOverWaitMs = 40000;
TtasksHandOver HandOverCommand(const QStringList &arguments, TtasksCliResult &result, int attemptMs = CliAttemptWaitMs,
                               int totalMs = CliHandOverWaitMs);

// Runs the command line: by the running program, else here on the database the settings name.
TtasksCliResult RunCliFromHere(const QStringList &arguments);
// The same for an already read command (the quick window's new task).
TtasksCliResult RunCliFromHere(const TtasksCliCommand &command);
// The arguments that stand for a read command (as typed, they would read back the same).
QStringList CliArgumentsOf(const TtasksCliCommand &command);

// The running program's side: answers VRILA_COMMAND_SHOW with `show` and VRILA_COMMAND_CLI by running
// it on the list, each only when it comes from this program's data folder; false for any other
// command. tagsMade runs after a command made tags.
bool AnswerProgramCommand(const TqorMessage &request, TqorMessage &response, TtasksDB &db, TtasksTaskList &list,
                          const std::function<void()> &afterWrite, const std::function<void()> &show,
                          const std::function<void()> &tagsMade = {});

// `vrila sync` handed over: the running program waits this long for the sync it starts, on a channel
// worker of its own, and stops waiting when the caller leaves; the command line waits a little longer.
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
// `sync` runs one sync and waits for it. Nothing for any other command, nor for one from another
// data folder (the window's side refuses that).
std::optional<TqorMessage> AnswerSyncCommand(const TqorMessage &request, const std::function<TtasksSyncOutcome()> &sync);
