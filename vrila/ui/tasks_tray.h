#pragma once

#include "tasks_transfer.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

// The tray icon with its menu and the once-a-minute reminder tick, which also runs when the
// system wakes from sleep. It only reports what the user
// asked for; the window decides what happens.
class TtasksTray : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReminderInterval = 60000;

    // The menu belongs to `window`, so its items are found among the window's children.
    TtasksTray(QWidget *window, const QIcon &icon, const QString &toolTip);
    ~TtasksTray() override;

    QMenu *Menu() const { return tray_popup; }
    QAction *Item(const QString &name) const;
    QTimer *ReminderTimer() const { return notifications; }
    bool Available() const; // a tray is there to show the icon in
    QSystemTrayIcon *Icon() const { return tray; }
    // While reminders are unread: the marked icon and their summaries in the tooltip; none: as before.
    void ShowUnread(const QStringList &summaries);
    bool ShowsUnread() const { return FShowsUnread; }
    // The sync's last outcome as a line of its own under the rest of the tooltip (empty: none).
    void ShowSyncStatus(const QString &line);

signals:
    void NewTaskRequested();
    void TasksPoolRequested();
    void ShowListRequested();
    void ImportCsvRequested();
    void ExportCsvRequested();
    void ImportFileRequested(TtasksFileFormat format);
    void ExportFileRequested(TtasksFileFormat format); // every task
    void SettingsRequested();
    void SyncNowRequested();
    void ExitRequested();
    void MenuAboutToShow();
    void ReminderTick();
    // The system woke from sleep (logind's PrepareForSleep(false)).
    void Woke();

private slots:
    void PrepareForSleep(bool sleeping);

private:
    QAction *AddItem(const QString &name, const QString &caption, const QString &glyph);

    QSystemTrayIcon *tray = nullptr;
    QMenu *tray_popup = nullptr;
    QTimer *notifications = nullptr;
    void UpdateToolTip();

    QString FToolTip;
    QStringList FUnread;
    QString FSyncStatus;
    QIcon *FIcon = nullptr;
    bool FShowsUnread = false;
};
