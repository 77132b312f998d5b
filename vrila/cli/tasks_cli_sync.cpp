/*
 * Carries out `vrila sync`. With an account given, it probes the server and stores the account.
 * Otherwise it hands a single "sync" to the running program over the channel, and when no program
 * answers for this data folder it runs one sync here on the database file the settings name. The
 * settings are read first, since both the account and the database file come from them. The
 * password asker is passed in, so the terminal reading can be replaced; on a terminal the line is
 * read with echo off and the terminal's mode is put back afterwards.
 */
#include "tasks_cli_sync.h"

#include "qor_utils.h"
#include "tasks_cli_channel.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_sync_account.h"
#include "tasks_sync_caldav.h"
#include "tasks_sync_runner.h"

#include <QUrl>
#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

using namespace tasks::sync;

namespace {

// Every message gets the command's prefix and a line end: Failure(CliUsage, "x") gives the Err
// "vrila: sync: x\n", with Status set to CliUsage.
TtasksCliResult Failure(int status, const QString &message)
{
    TtasksCliResult result;
    result.Status = status;
    result.Err = QStringLiteral("vrila: sync: %1\n").arg(message);
    return result;
}

// The server is probed twice at most: first with no password, and again with the asked one only
// when the first answer is 401. Nothing is stored unless the last answer is below 400.
TtasksCliResult StoreAccount(const TtasksCliCommand &command, const TtasksPasswordAsker &ask)
{
    TtasksSyncAccount account;
    account.Server = QUrl(command.Account);
    if (const QString wrong = CheckServerAddress(account.Server); !wrong.isEmpty())
        return Failure(CliUsage, wrong);
    account.User = command.User;
    // The task list chosen before stays chosen while the server and the user are the same.
    const std::optional<TtasksSyncAccount> old = ReadSyncAccount();
    if (old && old->Server == account.Server && old->User == account.User)
        account.Collection = old->Collection;

    // The server says whether it wants a password: asked without one, it answers 401.
    QString unreachable;
    // A status of 0 stands for no HTTP answer at all, with the reason left in `unreachable`.
    int status = ProbeServer(account.Server, account.User, QString(), &unreachable);
    if (status == 0)
        return Failure(CliFailed, unreachable + QStringLiteral("; nothing was stored"));
    std::optional<QString> password;
    if (status == 401) {
        if (account.User.isEmpty())
            return Failure(CliUsage, QStringLiteral("the server asks for a login: give the user's name with --user"));
        // The asker gives none when it cannot ask, for example when stdin is a pipe; that is a
        // usage error and not a server failure.
        password = ask(QStringLiteral("Password for %1 at %2: ").arg(account.User, account.Server.toString()));
        if (!password)
            return Failure(CliUsage, QStringLiteral("the server asks for a password, and it can be typed only on a "
                                                    "terminal; nothing was stored"));
        // The same address and user, now with the typed password. A second 401 means the
        // credentials were refused.
        status = ProbeServer(account.Server, account.User, *password, &unreachable);
        if (status == 0)
            return Failure(CliFailed, unreachable + QStringLiteral("; nothing was stored"));
        if (status == 401)
            return Failure(CliFailed, QStringLiteral("the server refused the user name or password; nothing was stored"));
    }
    // Any other refusal ends here, such as 404 at a wrong path or 403 after the password was
    // accepted: "the server answered HTTP 404 at this address".
    if (status >= 400)
        return Failure(CliFailed, QStringLiteral("the server answered HTTP %1 at this address; nothing was stored").arg(status));
    // The flag is true only when a 401 made the password be asked, so an account that needs none
    // is stored without one.
    if (const QString error = ReplaceSyncAccount(account, password, password.has_value()); !error.isEmpty())
        return Failure(CliFailed, error + QStringLiteral("; nothing was stored"));
    TtasksCliResult result;
    result.Out = QStringLiteral("Sync account stored: %1%2%3\n")
                     .arg(account.User.isEmpty() ? QString() : account.User + QLatin1Char('@'), account.Server.toString(),
                          password ? QStringLiteral(" (password in the secret store)") : QString());
    return result;
}

// The credentials are fetched before the database is touched, so a missing secret fails without
// creating a file. The database is opened only to make it and learn its path, then closed again,
// since the sync is given just the path.
TtasksCliResult SyncHere(const TtasksSyncAccount &account)
{
    const TtasksSecretAnswer secret = SyncCredentialsFor(account);
    if (!secret.Ok)
        return Failure(CliFailed, secret.Error);
    QString file;
    try {
        // The database as the program makes it at its first start, so a sync before that has a file.
        getDB().SetFile(tasks::db_file);
        getDB().Connect();
        file = getDB().FilePath();
        getDB().Disconnect();
    } catch (const EqorError &error) {
        return Failure(CliFailed, QStringLiteral("the database cannot be opened: %1").arg(error.Message()));
    }
    const TtasksSyncResult synced = RunSyncOnce(file, account, TtasksSyncCredentials{secret.Password});
    if (!synced.Ok)
        return Failure(CliFailed, synced.Error);
    TtasksCliResult result;
    result.Out = SyncSummaryText(synced) + QLatin1Char('\n');
    return result;
}

} // namespace

// The order is: settings, then storing an account, which is never handed over, then the account
// check, then the hand-over, and only then a sync here. A sync that was handed over but got no
// answer is not repeated here.
TtasksCliResult RunSyncCommand(const TtasksCliCommand &command, const TtasksPasswordAsker &ask)
{
    try {
        getSettings();
    } catch (const EqorError &error) {
        return Failure(CliUsage, QStringLiteral("the settings cannot be read: %1").arg(error.Message()));
    }
    if (!command.Account.isEmpty())
        return StoreAccount(command, ask);
    const std::optional<TtasksSyncAccount> account = ReadSyncAccount();
    if (!account)
        return Failure(CliUsage, QStringLiteral("no sync account is set up; see 'vrila sync --help'"));
    TtasksCliResult result;
    // The running program's answer, with its status and text, is written into `result` only when
    // it is Answered.
    switch (HandOverCommand({QStringLiteral("sync")}, result)) {
    case TtasksHandOver::Answered:
        return result;
    // The program was reached, so it may still be syncing. Syncing here as well could run two
    // syncs on one database.
    case TtasksHandOver::Failed:
        return Failure(CliFailed, QStringLiteral("the running program did not answer; it may still be syncing"));
    case TtasksHandOver::NotRunning:
    case TtasksHandOver::OtherFolder: // the program of another data folder: this one's database is synced here
        break;
    }
    return SyncHere(*account);
}

TtasksCliResult RunSyncCommand(const TtasksCliCommand &command)
{
    return RunSyncCommand(command, &AskPasswordOnTerminal);
}

#ifdef Q_OS_WIN
// A Windows console delivers Enter as '\r' then '\n'. Typing "ab" and Enter reads 'a', 'b', '\r',
// '\n', and "ab" comes back. The "\n" written after the read stands in for the Enter that was not
// echoed.
std::optional<QString> AskPasswordOnTerminal(const QString &prompt)
{
    // Only a console is a terminal here; a pipe or a file gives no password.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD shown = 0;
    if (input == INVALID_HANDLE_VALUE || !input || !GetConsoleMode(input, &shown))
        return std::nullopt;
    // Hidden before the prompt shows: what is typed once it is seen is never echoed.
    if (!SetConsoleMode(input, (shown | ENABLE_LINE_INPUT) & ~DWORD(ENABLE_ECHO_INPUT)))
        return std::nullopt;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    QString line;
    bool ended = false;
    wchar_t c = 0;
    DWORD got = 0;
    // The loop ends at a failed read, at a read of no characters, or at the line end.
    while (ReadConsoleW(input, &c, 1, &got, nullptr) && got == 1) {
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r')
            line.append(QChar(c));
    }
    SetConsoleMode(input, shown);
    std::fputs("\n", stderr);
    // An empty line ended by Enter is an empty password, not none. Only a read that ends with no
    // line end and nothing typed gives none.
    if (!ended && line.isEmpty())
        return std::nullopt; // the console went away
    return line;
}
#else
// The line is read one byte at a time from stdin until '\n', end of input or an error, and the
// terminal's settings are put back before anything is returned. Bytes read before an end of input
// without '\n' are still returned; a trailing '\r' is dropped, and the rest is decoded with the
// local 8-bit encoding.
std::optional<QString> AskPasswordOnTerminal(const QString &prompt)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    termios shown{};
    if (tcgetattr(STDIN_FILENO, &shown) != 0)
        return std::nullopt;
    termios hidden = shown;
    hidden.c_lflag &= ~tcflag_t(ECHO);
    // ECHONL keeps the newline visible while the typed characters are hidden, so later output
    // starts on a fresh line.
    hidden.c_lflag |= ECHONL;
    // Hidden before the prompt shows: what is typed once it is seen is never echoed.
    if (tcsetattr(STDIN_FILENO, TCSANOW, &hidden) != 0)
        return std::nullopt;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    QByteArray line;
    char c = 0;
    ssize_t got = 0;
    while ((got = read(STDIN_FILENO, &c, 1)) == 1 && c != '\n')
        line.append(c);
    tcsetattr(STDIN_FILENO, TCSANOW, &shown);
    if (got < 0 || (got == 0 && line.isEmpty()))
        return std::nullopt; // the terminal went away
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}
#endif

