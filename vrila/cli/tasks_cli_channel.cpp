/*
 * Lets a `vrila` command typed into a shell be carried out by the running program over its
 * channel, or here on the database when no program takes it. StartOrHandOver decides at start-up
 * whether this process takes the instance lock or asks the running one to show its window.
 * HandOverCommand sends a command's arguments and waits for a status, and RunCliFromHere falls
 * back to RunHere only when no program of this data folder was reached. On the receiving side,
 * AnswerProgramCommand and AnswerSyncCommand read the keys the sender writes, refuse another
 * folder's requests, and answer a repeated write from the outcomes kept by request id instead of
 * carrying it out again.
 */
#include "tasks_cli_channel.h"

#include "qor_channel.h"
#include "qor_platform.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_task_list.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QTimer>
#include <QEventLoop>

#include <algorithm>
#include <deque>

namespace {

// The keys of the channel's messages: Exchange writes them and AnswerProgramCommand and
// AnswerSyncCommand read them, so both sides must use the same names.
const QString CommandKey = QStringLiteral("Command");
const QString ArgumentsKey = QStringLiteral("Arguments");
const QString StatusKey = QStringLiteral("Status");
const QString OutKey = QStringLiteral("Out");
const QString ErrKey = QStringLiteral("Err");
const QString FolderKey = QStringLiteral("DataFolder");
const QString OtherFolderKey = QStringLiteral("OtherDataFolder"); // a refusal, with the program's folder
const QString RequestIdKey = QStringLiteral("RequestId");

// Only a bare "sync" counts; "sync --account …" is not a sync here, so it gets the ordinary wait
// and AnswerSyncCommand does not take it.
bool IsSync(const QStringList &arguments)
{
    return arguments == QStringList{QStringLiteral("sync")};
}

// An expired deadline gives 0 rather than a negative count, so it can be passed on as a timeout.
int Remaining(const QDeadlineTimer &deadline)
{
    return static_cast<int>(std::max<qint64>(0, deadline.remainingTime()));
}

// One request and its outcome: an answer, an answer carrying the other program's folder
// (OtherFolder), a connection with no full answer (Failed), or no connection at all (NotRunning).
// Each request gets a new message ID, while requestId stays the same across retries of one write.
TtasksHandOver Exchange(const QString &command, const QStringList &arguments, const QString &requestId,
                        TqorMessage &response, int connectMs, int responseMs)
{
    TqorMessage request;
    request.ID = NewId();
    request.SetText(CommandKey, command);
    request.SetText(FolderKey, CliDataFolder());
    request.SetText(RequestIdKey, requestId);
    // The arguments travel as a JSON array so that ones with spaces, newlines or no text come out
    // as sent; the receivers read them back with fromJson.
    request.SetBytes(ArgumentsKey, QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    bool connected = false;
    if (ChannelExchange(ChannelClientPath(QString::fromLatin1(VRILA_CHANNEL)), request, response, connectMs, responseMs,
                        &connected))
        return response.Carries(OtherFolderKey) ? TtasksHandOver::OtherFolder : TtasksHandOver::Answered;
    return connected ? TtasksHandOver::Failed : TtasksHandOver::NotRunning;
}

// A day's copy of a large database takes seconds; one that takes longer is stopped at the end, and
// the next write tries again.
constexpr int BackupWaitMs = 120000;

// Runs the command in this process. Settings come first because the database, log and backups
// depend on them; if they cannot be read, the command ends with CliUsage before anything is
// opened.
TtasksCliResult RunHere(const QStringList &arguments)
{
    TtasksCliResult result;
    try {
        getSettings();
    } catch (const EqorError &error) {
        result.Status = CliUsage;
        result.Err = QStringLiteral("vrila: the settings cannot be read: %1\n").arg(error.Message());
        return result;
    }
    TtasksDB &db = getDB();
    db.SetFile(tasks::db_file);
    if (!getLog())
        setupLog(QDir(SettingsFolder()).filePath(QStringLiteral("vrila.log")), 4);
    // A damaged file can read as fewer tasks without an error, and is never written to: its
    // copies are offered at the window's start.
    const QString database = db.FilePath();
    // Only a database on disk is checked; for any other path the check is a default TtasksCheck.
    const tasks::backups::TtasksCheck check =
        IsDiskDatabasePath(database) ? tasks::backups::Check(database) : tasks::backups::TtasksCheck();
    if (check.State == tasks::backups::TtasksCheck::Damaged) {
        QStringList found;
        // Lines starting with "***" are section headers of the check's report; at most three of
        // the remaining findings are shown, joined by "; ".
        for (const QString &line : check.Found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("***"))) // "*** in database main ***"
                found << line;
        result.Status = CliUsage;
        result.Err = QStringLiteral("vrila: the task database \"%1\" is damaged: %2\nStart vrila to restore a backup.\n")
                         .arg(QDir::toNativeSeparators(database), found.mid(0, 3).join(QStringLiteral("; ")));
        return result;
    }
    // The first write of a day makes the day's copy, through the hook the window's writes go through.
    getBackups().SetDatabase(IsDiskDatabasePath(database) ? database : QString());
    // The hook is removed right after the run, so later stores on the shared database no longer
    // reach the backups from here.
    db.OnStored = [] { getBackups().WriteStored(); };
    // Not loaded: its writes change only the database, by the window's own statements.
    TtasksTaskList list;
    result = RunCliArguments(arguments, db, list);
    db.OnStored = {};
    // The copy is made on a thread of its own and answers on this one: it is let finish before we end.
    QCoreApplication::processEvents();
    if (getBackups().Busy()) {
        const QDeadlineTimer deadline(BackupWaitMs);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!getBackups().Busy() || deadline.hasExpired())
                loop.quit();
        });
        poll.start(50);
        loop.exec();
    }
    return result;
}

// Add, done, undone and delete count as writes; arguments that parse to no command are not writes.
bool IsWrite(const QStringList &arguments)
{
    const TtasksCliParsed parsed = ParseCliArguments(arguments);
    if (!parsed.Command)
        return false;
    switch (parsed.Command->Kind) {
    case TtasksCliKind::Add:
    case TtasksCliKind::Done:
    case TtasksCliKind::Undone:
    case TtasksCliKind::Delete: return true;
    default: return false;
    }
}

// The outcomes of the latest writes by their request ids, so that a repeat is answered, not carried out
// again. A sender repeats within a minute or so; a few dozen ids cover that many times over.
class TAnswered
{
public:
    // A linear scan over at most Kept entries; for a duplicate id, the earliest kept one is
    // returned.
    std::optional<TtasksCliResult> Find(const QString &id)
    {
        QMutexLocker lock(&FMutex);
        for (const auto &[known, result] : FOutcomes)
            if (known == id)
                return result;
        return std::nullopt;
    }
    // Appends, then drops the oldest entries until Kept remain: with 65 entries, the first one
    // goes.
    void Keep(const QString &id, const TtasksCliResult &result)
    {
        QMutexLocker lock(&FMutex);
        FOutcomes.emplace_back(id, result);
        while (FOutcomes.size() > Kept)
            FOutcomes.pop_front();
    }

private:
    static constexpr size_t Kept = 64;
    // Guards FOutcomes, so Find and Keep from different threads do not interleave.
    QMutex FMutex;
    std::deque<std::pair<QString, TtasksCliResult>> FOutcomes;
};

TAnswered &Answered()
{
    // Created on first use and shared by all requests for the life of the program.
    static TAnswered answered;
    return answered;
}

// A command from another data folder is refused with this program's folder: its sender works on
// its own file.
bool FromOwnFolder(const TqorMessage &request, TqorMessage &response)
{
    // An exact text comparison; both sides use CliDataFolder, so two spellings of one folder
    // agree. On a mismatch the response carries OtherFolderKey, which Exchange reports as
    // OtherFolder.
    const QString own = CliDataFolder();
    if (request.Text(FolderKey) == own)
        return true;
    response.SetText(OtherFolderKey, own);
    return false;
}

} // namespace

QString CliDataFolder()
{
    const QString folder = SettingsFolder();
    // The canonical path resolves links; it is empty when the folder does not exist, and then the
    // cleaned absolute path is used.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// Loops until this process may start or must not. Taking the lock means start. With no place for a
// lock, one show request decides. While another holds the lock, it is asked to show itself every
// 100 ms until it confirms with status "0" or waitMs runs out.
TtasksStart StartOrHandOver(int waitMs)
{
    const QString channel = QString::fromLatin1(VRILA_CHANNEL);
    const QString lock = InstanceLockPath(channel);
    const QDeadlineTimer deadline(waitMs);
    qint64 holder = 0;
    bool reached = false; // a program was reached but did not take the start
    while (true) {
        switch (qor::platform::TakeInstanceLock(lock, &holder)) {
        case qor::platform::TqorInstanceLock::Taken:
            return {true, 0, QString()};
        case qor::platform::TqorInstanceLock::Unavailable: {
            // No place for the lock: the channel alone tells whether one runs, as it did before.
            TqorMessage response;
            const bool shown = Exchange(QString::fromLatin1(VRILA_COMMAND_SHOW), {}, QString(), response,
                                        QOR_CHANNEL_CONNECT_MS, QOR_CHANNEL_RESPONSE_MS) == TtasksHandOver::Answered
                               && response.Text(StatusKey) == QLatin1String("0");
            // Starts unless a program confirmed that it showed its window.
            return {!shown, 0, QString()};
        }
        case qor::platform::TqorInstanceLock::Held:
            break;
        }
        TqorMessage response;
        // Each connect wait is capped by the time left, so the last attempt does not run past
        // waitMs.
        switch (Exchange(QString::fromLatin1(VRILA_COMMAND_SHOW), {}, QString(), response,
                         std::min(QOR_CHANNEL_CONNECT_MS, Remaining(deadline)), Remaining(deadline))) {
        case TtasksHandOver::Answered:
            if (response.Text(StatusKey) == QLatin1String("0"))
                return {false, 0, QString()};
            // Only changes the final message: "did not answer" instead of "could not be reached".
            reached = true; // it could not take the start in time
            break;
        case TtasksHandOver::OtherFolder:
            return {false, 1,
                    QStringLiteral("vrila: Vrila runs already for this user with the data folder \"%1\"; one Vrila runs "
                                   "per user, so this one does not start. End that one first (Exit in its tray menu).\n")
                        .arg(QDir::toNativeSeparators(response.Text(OtherFolderKey)))};
        case TtasksHandOver::Failed:
            reached = true;
            break;
        case TtasksHandOver::NotRunning:
            break; // still starting, or ending: its lock goes with it
        }
        if (deadline.hasExpired()) {
            // holder is above 0 only when TakeInstanceLock reported the lock holder's process.
            const QString who = holder > 0 ? QStringLiteral("Vrila runs already (process %1)").arg(holder)
                                           : QStringLiteral("Vrila runs already");
            return {false, 1,
                    QStringLiteral("vrila: %1 but %2 within %3 seconds, so this one does not start; its window may be "
                                   "busy. Try again in a moment, or end that one.\n")
                        .arg(who, reached ? QStringLiteral("did not answer") : QStringLiteral("could not be reached"))
                        .arg(waitMs / 1000)};
        }
        QThread::msleep(100);
    }
}

// A write gets one request id for all its attempts, so a program that ran an attempt whose answer
// was lost answers the next one from TAnswered. A sync is one attempt of SyncHandOverWaitMs with
// no retry. Any other command retries every 100 ms, each attempt waiting at most attemptMs and
// never past totalMs.
TtasksHandOver HandOverCommand(const QStringList &arguments, TtasksCliResult &result, int attemptMs, int totalMs)
{
    const bool sync = IsSync(arguments);
    // Only a write needs one; a read repeated does no harm.
    const QString requestId = IsWrite(arguments) ? NewId() : QString();
    const QDeadlineTimer deadline(sync ? SyncHandOverWaitMs : totalMs);
    bool reached = false;
    while (true) {
        TqorMessage response;
        const TtasksHandOver handOver =
            Exchange(QString::fromLatin1(VRILA_COMMAND_CLI), arguments, requestId, response,
                     std::min(QOR_CHANNEL_CONNECT_MS, std::max(1, Remaining(deadline))),
                     sync ? SyncHandOverWaitMs : std::min(attemptMs, std::max(1, Remaining(deadline))));
        switch (handOver) {
        case TtasksHandOver::NotRunning:
            // Gone after it was reached: what it did with the command is not known.
            if (reached)
                return TtasksHandOver::Failed;
            return TtasksHandOver::NotRunning;
        case TtasksHandOver::OtherFolder:
            return TtasksHandOver::OtherFolder;
        case TtasksHandOver::Answered: {
            // A program that could not take the command up in time answers without a status.
            bool ok = false;
            // A status that is not a number means the program could not take the command up in
            // time, so another attempt follows.
            const int status = response.Text(StatusKey).toInt(&ok);
            if (ok) {
                result.Status = status;
                result.Out = QString::fromUtf8(response.Bytes(OutKey));
                result.Err = QString::fromUtf8(response.Bytes(ErrKey));
                return TtasksHandOver::Answered;
            }
            break;
        }
        case TtasksHandOver::Failed:
            break;
        }
        // Once any attempt reached a program, a later NotRunning becomes Failed, since the command
        // may already have run.
        reached = true;
        if (sync || deadline.hasExpired())
            return TtasksHandOver::Failed;
        QThread::msleep(100);
    }
}

TtasksCliResult RunCliFromHere(const QStringList &arguments)
{
    TtasksCliResult result;
    // Answered passes on the program's result. Failed becomes an error without running here, so a
    // write is not done twice. NotRunning and OtherFolder run the command locally on this
    // process's own file.
    switch (HandOverCommand(arguments, result)) {
    case TtasksHandOver::Answered:
        return result;
    case TtasksHandOver::Failed:
        result = TtasksCliResult();
        result.Status = CliUsage;
        result.Err = QStringLiteral("vrila: the running program did not answer; the command may or may not have "
                                    "been carried out (see 'vrila list')\n");
        return result;
    case TtasksHandOver::NotRunning:
    case TtasksHandOver::OtherFolder:
        break;
    }
    return RunHere(arguments);
}

TtasksCliResult RunCliFromHere(const TtasksCliCommand &command)
{
    return RunCliFromHere(CliArgumentsOf(command));
}

// Rebuilds arguments that ParseCliArguments reads back. "--" goes before the summary or id, so
// text starting with "-" is not read as an option. Tags listed in NewTags go out as --new-tag. An
// empty Note is left out, and HasDue writes --due even when Due is empty. Kinds not handled here
// give an empty list.
QStringList CliArgumentsOf(const TtasksCliCommand &command)
{
    QStringList arguments;
    switch (command.Kind) {
    case TtasksCliKind::Add:
        arguments << QStringLiteral("add");
        if (!command.Note.isEmpty())
            arguments << QStringLiteral("--note") << command.Note;
        if (command.HasDue)
            arguments << QStringLiteral("--due") << command.Due;
        for (const QString &tag : command.Tags)
            arguments << (command.NewTags.contains(tag) ? QStringLiteral("--new-tag") : QStringLiteral("--tag")) << tag;
        if (command.Create)
            arguments << QStringLiteral("--create");
        if (!command.Repeat.isEmpty())
            arguments << QStringLiteral("--repeat") << command.Repeat;
        if (command.AfterDone)
            arguments << QStringLiteral("--after-done");
        arguments << QStringLiteral("--") << command.Summary;
        break;
    case TtasksCliKind::List:
        arguments << QStringLiteral("list");
        if (command.All)
            arguments << QStringLiteral("--all");
        if (command.Json)
            arguments << QStringLiteral("--json");
        for (const QString &tag : command.Tags)
            arguments << QStringLiteral("--tag") << tag;
        break;
    case TtasksCliKind::Tags: arguments << QStringLiteral("tags"); break;
    case TtasksCliKind::Done: arguments << QStringLiteral("done") << QStringLiteral("--") << command.Id; break;
    case TtasksCliKind::Undone: arguments << QStringLiteral("undone") << QStringLiteral("--") << command.Id; break;
    case TtasksCliKind::Delete: arguments << QStringLiteral("delete") << QStringLiteral("--") << command.Id; break;
    default: break;
    }
    return arguments;
}

// Returns false for a command it does not handle, and true once the request is answered, a refusal
// from another folder included. A show request calls show and answers status "0".
bool AnswerProgramCommand(const TqorMessage &request, TqorMessage &response, TtasksDB &db, TtasksTaskList &list,
                          const std::function<void()> &afterWrite, const std::function<void()> &show,
                          const std::function<void()> &tagsMade)
{
    const QString command = request.Text(CommandKey);
    if (command != QLatin1String(VRILA_COMMAND_SHOW) && command != QLatin1String(VRILA_COMMAND_CLI))
        return false;
    if (!FromOwnFolder(request, response))
        return true;
    if (command == QLatin1String(VRILA_COMMAND_SHOW)) {
        if (show)
            show();
        response.SetText(StatusKey, QStringLiteral("0"));
        return true;
    }
    QStringList arguments;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.Bytes(ArgumentsKey)).array())
        arguments << value.toString();
    const QString requestId = request.Text(RequestIdKey);
    // Only writes with a request id are remembered; a read repeated does no harm, and
    // HandOverCommand sends reads with an empty id.
    const bool remembered = !requestId.isEmpty() && IsWrite(arguments);
    std::optional<TtasksCliResult> result = remembered ? Answered().Find(requestId) : std::nullopt;
    if (!result) {
        result = RunCliArguments(arguments, db, list, afterWrite);
        // tagsMade runs only when the command was really run, not for an answer taken from
        // TAnswered.
        if (result->TagsMade && tagsMade)
            tagsMade();
        if (remembered)
            Answered().Keep(requestId, *result);
    }
    // A status of 0 is carried as text: an empty value would not be.
    response.SetText(StatusKey, QString::number(result->Status));
    response.SetBytes(OutKey, result->Out.toUtf8());
    response.SetBytes(ErrKey, result->Err.toUtf8());
    return true;
}

// Takes only a bare sync from this data folder and returns none for any other request. The sync
// callback's outcome becomes the answer.
std::optional<TqorMessage> AnswerSyncCommand(const TqorMessage &request, const std::function<TtasksSyncOutcome()> &sync)
{
    if (request.Text(CommandKey) != QLatin1String(VRILA_COMMAND_CLI))
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.Bytes(ArgumentsKey)).array())
        arguments << value.toString();
    if (!IsSync(arguments) || request.Text(FolderKey) != CliDataFolder())
        return std::nullopt;
    const TtasksSyncOutcome outcome = sync();
    TqorMessage response;
    // Status 0 with the outcome's text only when the sync ended and succeeded. Any other outcome
    // gives status "1": the error for a finished sync, or a note that it is still running.
    if (outcome.Ended && outcome.Ok) {
        response.SetText(StatusKey, QString::number(CliDone));
        response.SetBytes(OutKey, (outcome.Text + QLatin1Char('\n')).toUtf8());
    } else {
        // Not ended in time: it goes on, and is no failure yet; the answer says so.
        const QString reason = outcome.Ended ? QStringLiteral("vrila: sync: %1\n").arg(outcome.Text)
                                             : QStringLiteral("vrila: the sync is still running in the program; its outcome "
                                                              "shows in the tray icon's tooltip\n");
        response.SetText(StatusKey, QStringLiteral("1"));
        response.SetBytes(ErrKey, reason.toUtf8());
    }
    return response;
}
