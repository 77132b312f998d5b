#pragma once

#include "tasks_sync_caldav.h"
#include "tasks_sync_store.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// Two-way sync of the task database with one CalDAV task list (a VTODO collection).
//
// The first sync with a task list makes a backup, then downloads every task of the server and
// uploads every local one. Later syncs carry the change log up and the server's changes down
// (sync-collection where the server offers it, else a comparison of ETags). The server's changes
// are applied in one transaction together with the new sync-token, and each upload is recorded
// as soon as the server took it: a sync cut off anywhere leaves nothing half-applied, and the next
// one goes on from there. Uploads carry If-Match / If-None-Match, so nothing on the server is
// overwritten unseen. A task changed on both sides takes the server's version; the local one is
// kept as a new task whose summary ends with " (conflict copy)". A task deleted on one side and
// changed on the other is kept.
namespace tasks::sync {

struct TtasksSyncAccount
{
    QUrl Server;        // https, or http to this computer only
    QString User;       // empty: the server asks for no login
    QString Collection; // the task list's path; empty: the first one found, or a new one
};

// The secret the account needs; the caller takes it from the desktop's secret store (or the
// terminal), so nothing here needs one.
struct TtasksSyncCredentials
{
    QString Password;
};

struct TtasksSyncResult
{
    bool Ok = false;
    QString Error;       // the reason, as the user is told
    int HttpStatus = 0;  // of the failed request; 0 when there was none
    bool FirstSync = false;
    QString Backup;      // the copy made before a first sync
    QString Collection;  // the task list synced with
    int Uploaded = 0;
    int Downloaded = 0;
    int DeletedHere = 0;
    int DeletedThere = 0;
    int Conflicts = 0;
    QStringList Unreadable; // resources left out: their bytes are no UTF-8 text
};

// Seams for tests: a step before each request, one between the download and the uploads, and one
// after the server took a task's upload, before that is recorded here.
struct TtasksSyncHooks
{
    std::function<void(int request)> BeforeRequest;
    std::function<void()> BeforeUpload;
    std::function<void(const QString &taskId)> AfterUpload;
    TtasksDavLimits Limits; // what each request may cost
};

// One whole sync of the database file with the account, on the calling thread, which waits for
// the network: run it on the sync thread (or in the command line), never on the window's.
TtasksSyncResult RunSyncOnce(const QString &dbFile, const TtasksSyncAccount &account,
                             const TtasksSyncCredentials &credentials, const TtasksSyncHooks &hooks = {});

// The task as a VCALENDAR with one VTODO, and back. This is the one place where the sync meets
// iCalendar; repeat rules and reminder offsets are carried here with the rest of the task.
QByteArray TaskToIcs(const TtasksSyncTask &task, const QString &uid);
// Empty when the data holds no VTODO (an event, a malformed file); the UID in `uid`. A CANCELLED
// to-do reads as finished.
std::optional<TtasksSyncTask> TaskFromIcs(const QByteArray &ics, QString *uid);
// What goes up for the task: the server's last copy of its resource with only the task's changed
// fields written anew, every other property and component as the copy has them; without a copy
// (or one without a task), the task alone. A due time at midnight goes up as a day.
QByteArray ResourceForUpload(const TtasksSyncTask &task, const QString &uid, const QByteArray &copy);

inline constexpr char ConflictSuffix[] = " (conflict copy)";

} // namespace tasks::sync
