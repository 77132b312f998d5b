#include "tasks_cli_channel.h"

#include "qor_channel.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_task_list.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString CommandKey = QStringLiteral("Command");
const QString ArgumentsKey = QStringLiteral("Arguments");
const QString StatusKey = QStringLiteral("Status");
const QString OutKey = QStringLiteral("Out");
const QString ErrKey = QStringLiteral("Err");

bool IsSync(const QStringList &arguments)
{
    return arguments == QStringList{QStringLiteral("sync")};
}

TtasksHandOver Exchange(const QString &command, const QStringList &arguments, TqorMessage &response)
{
    TqorMessage request;
    request.ID = NewId();
    request.SetText(CommandKey, command);
    request.SetBytes(ArgumentsKey, QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    bool connected = false;
    if (ChannelExchange(ChannelClientPath(QString::fromLatin1(VRILA_CHANNEL)), request, response,
                        QOR_CHANNEL_CONNECT_MS, IsSync(arguments) ? SyncHandOverWaitMs : QOR_CHANNEL_RESPONSE_MS,
                        &connected))
        return TtasksHandOver::Answered;
    return connected ? TtasksHandOver::Failed : TtasksHandOver::NotRunning;
}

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
    getDB().SetFile(tasks::db_file);
    if (!getLog())
        setupLog(QDir(SettingsFolder()).filePath(QStringLiteral("vrila.log")), 4);
    // A damaged file can read as fewer tasks without an error, and is never written to: its
    // copies are offered at the window's start.
    const QString database = getDB().FilePath();
    const tasks::backups::TtasksCheck check =
        IsDiskDatabasePath(database) ? tasks::backups::Check(database) : tasks::backups::TtasksCheck();
    if (check.State == tasks::backups::TtasksCheck::Damaged) {
        QStringList found;
        for (const QString &line : check.Found.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.startsWith(QLatin1String("***"))) // "*** in database main ***"
                found << line;
        result.Status = CliUsage;
        result.Err = QStringLiteral("vrila: the task database \"%1\" is damaged: %2\nStart vrila to restore a backup.\n")
                         .arg(QDir::toNativeSeparators(database), found.mid(0, 3).join(QStringLiteral("; ")));
        return result;
    }
    // Not loaded: its writes change only the database, by the window's own statements.
    TtasksTaskList list;
    return RunCliArguments(arguments, getDB(), list);
}

} // namespace

TtasksHandOver HandOverStart()
{
    TqorMessage response;
    const TtasksHandOver handOver = Exchange(QString::fromLatin1(VRILA_COMMAND_SHOW), {}, response);
    if (handOver == TtasksHandOver::Answered && response.Text(StatusKey) != QLatin1String("0"))
        return TtasksHandOver::Failed;
    return handOver;
}

TtasksHandOver HandOverCommand(const QStringList &arguments, TtasksCliResult &result)
{
    TqorMessage response;
    const TtasksHandOver handOver = Exchange(QString::fromLatin1(VRILA_COMMAND_CLI), arguments, response);
    if (handOver != TtasksHandOver::Answered)
        return handOver;
    // A program that does not know the command answers without a status.
    bool ok = false;
    result.Status = response.Text(StatusKey).toInt(&ok);
    if (!ok)
        return TtasksHandOver::Failed;
    result.Out = QString::fromUtf8(response.Bytes(OutKey));
    result.Err = QString::fromUtf8(response.Bytes(ErrKey));
    return TtasksHandOver::Answered;
}

TtasksCliResult RunCliFromHere(const QStringList &arguments)
{
    TtasksCliResult result;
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
        break;
    }
    return RunHere(arguments);
}

TtasksCliResult RunCliFromHere(const TtasksCliCommand &command)
{
    return RunCliFromHere(CliArgumentsOf(command));
}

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
            arguments << QStringLiteral("--tag") << tag;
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
    case TtasksCliKind::Done: arguments << QStringLiteral("done") << QStringLiteral("--") << command.Id; break;
    case TtasksCliKind::Undone: arguments << QStringLiteral("undone") << QStringLiteral("--") << command.Id; break;
    case TtasksCliKind::Delete: arguments << QStringLiteral("delete") << QStringLiteral("--") << command.Id; break;
    default: break;
    }
    return arguments;
}

bool AnswerProgramCommand(const TqorMessage &request, TqorMessage &response, TtasksDB &db, TtasksTaskList &list,
                          const std::function<void()> &afterWrite, const std::function<void()> &show)
{
    const QString command = request.Text(CommandKey);
    if (command == QLatin1String(VRILA_COMMAND_SHOW)) {
        if (show)
            show();
        response.SetText(StatusKey, QStringLiteral("0"));
        return true;
    }
    if (command != QLatin1String(VRILA_COMMAND_CLI))
        return false;
    QStringList arguments;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.Bytes(ArgumentsKey)).array())
        arguments << value.toString();
    const TtasksCliResult result = RunCliArguments(arguments, db, list, afterWrite);
    // A status of 0 is carried as text: an empty value would not be.
    response.SetText(StatusKey, QString::number(result.Status));
    response.SetBytes(OutKey, result.Out.toUtf8());
    response.SetBytes(ErrKey, result.Err.toUtf8());
    return true;
}

std::optional<TqorMessage> AnswerSyncCommand(const TqorMessage &request, const std::function<TtasksSyncOutcome()> &sync)
{
    if (request.Text(CommandKey) != QLatin1String(VRILA_COMMAND_CLI))
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : QJsonDocument::fromJson(request.Bytes(ArgumentsKey)).array())
        arguments << value.toString();
    if (!IsSync(arguments))
        return std::nullopt;
    const TtasksSyncOutcome outcome = sync();
    TqorMessage response;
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
