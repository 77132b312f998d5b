#include "tasks_sync_runner.h"

#include "tasks_sync_caldav.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <sqlite3.h>

namespace tasks::sync {

const QString NoAccountText =
    QStringLiteral("Sync is not set up: no server is stored (the Sync page of the settings, or vrila sync --account URL).");

QString SyncStatusText(const TtasksSyncResult &result, const QDateTime &at)
{
    const QString time = at.toString(QStringLiteral("HH:mm"));
    if (result.Ok && !result.Unreadable.isEmpty())
        return QStringLiteral("Synced at %1; left out, not UTF-8 text: %2").arg(time, result.Unreadable.join(QStringLiteral(", ")));
    if (result.Ok)
        return QStringLiteral("Synced at %1").arg(time);
    return QStringLiteral("Sync failed at %1: %2").arg(time, result.Error);
}

QString SyncSummaryText(const TtasksSyncResult &result)
{
    QString text = QStringLiteral("Synced with %1: %2 uploaded, %3 downloaded, %4 deleted here, %5 deleted there")
                       .arg(result.Collection)
                       .arg(result.Uploaded)
                       .arg(result.Downloaded)
                       .arg(result.DeletedHere)
                       .arg(result.DeletedThere);
    if (result.Conflicts > 0)
        text += QStringLiteral(", %1 conflict copies").arg(result.Conflicts);
    if (!result.Backup.isEmpty())
        text += QStringLiteral("; backup before the first sync: %1").arg(result.Backup);
    return text;
}

struct TtasksSyncRunner::TShared
{
    QString File;
    TtasksSyncRunnerOptions Options;
    TtasksSyncRunner *Owner = nullptr; // outlives the loop: its end waits for the loop's

    QMutex Mutex;
    QWaitCondition Wake;  // the loop: a request, a change, the end
    QWaitCondition Ended; // the waiters: a sync ended
    bool Requested = false;
    bool Asked = false;   // by a person or the command line, not a timer
    bool Changed = false;
    bool Stopping = false;
    quint64 Begun = 0, Finished = 0;
    TtasksSyncResult Last;
    quint64 HoldAsked = 0, HoldAnswered = 0;
    TtasksSyncHold HoldAnswer;
};

namespace {

// The change log's highest number: it grows with each local write (the sync's own rows are gone by
// the end of its transaction, and numbers are never used twice). Empty when it cannot be read now;
// 0 before the first sync, when `noLog` is set too.
std::optional<qint64> ChangeMark(const QString &file, bool *noLog = nullptr)
{
    sqlite3 *db = nullptr;
    std::optional<qint64> mark;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 200);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT coalesce(max(seq), 0) FROM sync_changes", -1, &statement, nullptr) == SQLITE_OK) {
            if (sqlite3_step(statement) == SQLITE_ROW)
                mark = sqlite3_column_int64(statement, 0);
        } else if (sqlite3_errcode(db) == SQLITE_ERROR) {
            mark = 0; // no change log yet
            if (noLog)
                *noLog = true;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return mark;
}

TtasksSyncResult RunOne(const TtasksSyncRunnerOptions &options, const QString &file, bool &noAccount)
{
    TtasksSyncResult result;
    try {
        const std::optional<TtasksSyncAccount> account = options.Account ? options.Account() : std::nullopt;
        if (!account) {
            noAccount = true;
            result.Error = NoAccountText;
            return result;
        }
        const TtasksSecretAnswer secret = options.Credentials ? options.Credentials(*account) : TtasksSecretAnswer{true, {}, {}};
        if (!secret.Ok) {
            result.Error = secret.Error;
            return result;
        }
        TtasksSyncHooks hooks;
        // The program ends: the sync stops before its next request, as a cut-off one would.
        hooks.BeforeRequest = [](int) {
            if (QThread::currentThread()->isInterruptionRequested())
                throw ETasksCalDavError(0, QStringLiteral("The program ends."));
        };
        return RunSyncOnce(file, *account, {secret.Password}, hooks);
    } catch (const std::exception &error) {
        result = TtasksSyncResult();
        result.Error = QString::fromStdString(error.what());
    }
    return result;
}

QDeadlineTimer Sooner(const QDeadlineTimer &a, const QDeadlineTimer &b)
{
    return a.isForever() ? b : b.isForever() ? a : (a.deadlineNSecs() <= b.deadlineNSecs() ? a : b);
}

// On the sync thread, the lock held: the owner's answer, or none when the runner stops meanwhile.
std::optional<TtasksSyncHold> AskHold(const std::shared_ptr<TtasksSyncRunner::TShared> &shared, QMutexLocker<QMutex> &lock)
{
    auto &s = *shared;
    if (!s.Options.Hold)
        return TtasksSyncHold{};
    const quint64 ticket = ++s.HoldAsked;
    QMetaObject::invokeMethod(
        s.Owner,
        [shared, ticket] {
            const TtasksSyncHold hold = shared->Options.Hold();
            QMutexLocker lock(&shared->Mutex);
            shared->HoldAnswer = hold;
            shared->HoldAnswered = ticket;
            shared->Wake.wakeAll();
        },
        Qt::QueuedConnection);
    while (!s.Stopping && s.HoldAnswered != ticket)
        s.Wake.wait(lock.mutex());
    if (s.Stopping)
        return std::nullopt;
    return s.HoldAnswer;
}

void Loop(const std::shared_ptr<TtasksSyncRunner::TShared> &shared, void (*ended)(TtasksSyncRunner *, const TtasksSyncResult &, bool, bool))
{
    auto &s = *shared;
    const TtasksSyncRunnerOptions &o = s.Options;
    QDeadlineTimer periodic(o.StartMs);
    QDeadlineTimer afterChange(QDeadlineTimer::Forever);
    QDeadlineTimer poll(o.PollMs);
    QDeadlineTimer held(0); // put off until then
    qint64 seen = ChangeMark(s.File).value_or(0);
    const auto arm = [&] {
        if (afterChange.isForever())
            afterChange.setRemainingTime(o.AfterChangeMs);
    };
    QMutexLocker lock(&s.Mutex);
    while (!s.Stopping) {
        if (s.Changed) {
            s.Changed = false;
            arm();
        }
        if (periodic.hasExpired() || afterChange.hasExpired())
            s.Requested = true;
        if (s.Requested && held.hasExpired()) {
            const std::optional<TtasksSyncHold> hold = AskHold(shared, lock);
            if (!hold)
                break;
            if (hold->Wait) {
                held.setRemainingTime(1000);
                continue;
            }
            const bool asked = s.Asked;
            s.Requested = s.Asked = false;
            ++s.Begun;
            lock.unlock();
            const qint64 before = ChangeMark(s.File).value_or(seen);
            bool noAccount = false;
            TtasksSyncResult result;
            if (hold->Refused.isEmpty()) {
                result = RunOne(o, s.File, noAccount);
            } else if (o.Account && o.Account()) {
                result.Error = hold->Refused;
            } else {
                noAccount = true; // no news for a person who does not sync
                result.Error = NoAccountText;
            }
            // What was written before the sync began is its to carry; later writes arm the next.
            seen = before;
            lock.relock();
            s.Finished = s.Begun;
            s.Last = result;
            s.Ended.wakeAll();
            periodic.setRemainingTime(o.PeriodMs);
            afterChange = QDeadlineTimer(QDeadlineTimer::Forever);
            poll.setRemainingTime(0);
            ended(s.Owner, result, noAccount, asked);
            continue;
        }
        if (poll.hasExpired()) {
            lock.unlock();
            bool noLog = false;
            const std::optional<qint64> mark = ChangeMark(s.File, &noLog);
            lock.relock();
            // Down when a sync carried the changes away (or a restore brought an older log back).
            if (mark) {
                if (*mark > seen)
                    arm();
                seen = *mark;
            }
            // Before the first sync there is no log to watch: a program that never syncs does not
            // wake for it. The next sync's end looks again.
            if (noLog)
                poll = QDeadlineTimer(QDeadlineTimer::Forever);
            else
                poll.setRemainingTime(o.PollMs);
            continue;
        }
        QDeadlineTimer next = Sooner(Sooner(periodic, afterChange), poll);
        if (s.Requested)
            next = Sooner(next, held);
        s.Wake.wait(&s.Mutex, next);
    }
}

} // namespace

TtasksSyncRunner::TtasksSyncRunner(const QString &dbFile, TtasksSyncRunnerOptions options, QObject *parent)
    : QObject(parent), FShared(std::make_shared<TShared>())
{
    FShared->File = dbFile;
    FShared->Options = std::move(options);
    FShared->Owner = this;
    const auto ended = [](TtasksSyncRunner *owner, const TtasksSyncResult &result, bool noAccount, bool asked) {
        QMetaObject::invokeMethod(owner, [owner, result, noAccount, asked] { owner->Ended(result, noAccount, asked); },
                                  Qt::QueuedConnection);
    };
    FThread.reset(QThread::create([shared = FShared, ended] { Loop(shared, ended); }));
    FThread->setObjectName(QStringLiteral("sync"));
    FThread->start(QThread::LowPriority);
}

TtasksSyncRunner::~TtasksSyncRunner()
{
    {
        QMutexLocker lock(&FShared->Mutex);
        FShared->Stopping = true;
        FShared->Wake.wakeAll();
        FShared->Ended.wakeAll();
    }
    FThread->requestInterruption();
    FThread->wait();
}

TtasksSyncWaiter TtasksSyncRunner::Waiter() const
{
    return [shared = FShared](int timeoutMs, const std::function<bool()> &cancelled) -> std::optional<TtasksSyncResult> {
        QMutexLocker lock(&shared->Mutex);
        if (shared->Stopping)
            return std::nullopt;
        // The next sync to begin: a request during a run is taken up by the one after it.
        const quint64 target = shared->Begun + 1;
        shared->Requested = shared->Asked = true;
        shared->Wake.wakeAll();
        const QDeadlineTimer deadline(timeoutMs);
        while (shared->Finished < target) {
            if (shared->Stopping || deadline.hasExpired() || (cancelled && cancelled()))
                return std::nullopt;
            // A look at `cancelled` at least every tenth of a second.
            const qint64 left = deadline.remainingTime();
            shared->Ended.wait(&shared->Mutex, QDeadlineTimer(left < 0 ? 100 : std::min<qint64>(100, left)));
        }
        return shared->Last;
    };
}

void TtasksSyncRunner::SyncNow()
{
    QMutexLocker lock(&FShared->Mutex);
    FShared->Requested = FShared->Asked = true;
    FShared->Wake.wakeAll();
}

void TtasksSyncRunner::LocalChange()
{
    QMutexLocker lock(&FShared->Mutex);
    FShared->Changed = true;
    FShared->Wake.wakeAll();
}

void TtasksSyncRunner::Ended(const TtasksSyncResult &result, bool noAccount, bool asked)
{
    // Without an account a timer's sync is no news; asked for, it says why nothing happened.
    if (noAccount && !asked)
        return;
    const QString status = noAccount ? NoAccountText : SyncStatusText(result, QDateTime::currentDateTime());
    if (status != FStatus) {
        FStatus = status;
        emit StatusChanged(FStatus);
    }
    emit SyncEnded(result);
    if (result.Downloaded + result.DeletedHere + result.Conflicts > 0)
        emit TasksChanged();
}

} // namespace tasks::sync
