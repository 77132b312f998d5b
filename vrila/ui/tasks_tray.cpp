/*
 * Runs the system-tray icon: a context menu of named actions whose triggers become the tray's
 * request signals, a repeating reminder timer, and a D-Bus hook that reports waking from sleep.
 * The tooltip is rebuilt from the base text, the unread summaries and the last sync line whenever
 * one of them changes. The icon switches between the plain copy kept in FIcon and a dotted variant
 * when unread summaries appear or go.
 */
#include "tasks_tray.h"

#include "tasks_reminders.h"
#include "tasks_themes.h"

#include <QAction>
#ifdef VRILA_HAVE_DBUS
#include <QDBusConnection>
#endif
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

// Takes the window as its QObject parent, so the tray, its menu and its timer are deleted with the
// window.
TtasksTray::TtasksTray(QWidget *window, const QIcon &icon, const QString &toolTip) : QObject(window)
{
    setObjectName(QStringLiteral("trayUnit"));
    // Each item gets an object name through AddItem, so Item() can later find it by that name.
    tray_popup = new QMenu(window);
    tray_popup->setObjectName(QStringLiteral("tray_popup"));
    connect(AddItem(QStringLiteral("itTrayNewTask"), QStringLiteral("New Task"), QStringLiteral("new_24")),
            &QAction::triggered, this, &TtasksTray::NewTaskRequested);
    connect(AddItem(QStringLiteral("itTrayTasksPool"), QStringLiteral("New Tasks..."), QStringLiteral("checklist_24")),
            &QAction::triggered, this, &TtasksTray::TasksPoolRequested);
    connect(AddItem(QStringLiteral("itTrayShowList"), QStringLiteral("Show List"), QStringLiteral("list_24")),
            &QAction::triggered, this, &TtasksTray::ShowListRequested);
    tray_popup->addSeparator();
    connect(AddItem(QStringLiteral("itTrayImportCSV"), QStringLiteral("Import CSV -> DB..."), QStringLiteral("import_csv_24")),
            &QAction::triggered, this, &TtasksTray::ImportCsvRequested);
    connect(AddItem(QStringLiteral("itTrayExportCSV"), QStringLiteral("Export DB -> CSV..."), QStringLiteral("export_csv_24")),
            &QAction::triggered, this, &TtasksTray::ExportCsvRequested);
    // Import and export items for two file formats; each row says whether its trigger emits
    // ImportFileRequested or ExportFileRequested.
    const struct {
        const char *name, *caption, *glyph;
        bool import;
        TtasksFileFormat format;
    } files[] = {
        {"itTrayImportICal", "Import iCalendar (.ics)...", "import_csv_24", true, TtasksFileFormat::Icalendar},
        {"itTrayExportICal", "Export to iCalendar (.ics)...", "export_csv_24", false, TtasksFileFormat::Icalendar},
        {"itTrayImportTodoTxt", "Import todo.txt...", "import_csv_24", true, TtasksFileFormat::TodoTxt},
        {"itTrayExportTodoTxt", "Export to todo.txt...", "export_csv_24", false, TtasksFileFormat::TodoTxt},
    };
    for (const auto &file : files) {
        QAction *item = AddItem(QString::fromLatin1(file.name), QString::fromLatin1(file.caption), QString::fromLatin1(file.glyph));
        // Copied out of the row so each lambda captures its own format by value.
        const TtasksFileFormat format = file.format;
        if (file.import)
            connect(item, &QAction::triggered, this, [this, format] { emit ImportFileRequested(format); });
        else
            connect(item, &QAction::triggered, this, [this, format] { emit ExportFileRequested(format); });
    }
    tray_popup->addSeparator();
    connect(AddItem(QStringLiteral("itTraySyncNow"), QStringLiteral("Sync now"), QStringLiteral("refresh_24")),
            &QAction::triggered, this, &TtasksTray::SyncNowRequested);
    connect(AddItem(QStringLiteral("itTraySettings"), QStringLiteral("Settings"), QStringLiteral("settings_24")),
            &QAction::triggered, this, &TtasksTray::SettingsRequested);
    tray_popup->addSeparator();
    connect(AddItem(QStringLiteral("itExit"), QStringLiteral("Exit"), QStringLiteral("exit_24")), &QAction::triggered, this,
            &TtasksTray::ExitRequested);
    connect(tray_popup, &QMenu::aboutToShow, this, &TtasksTray::MenuAboutToShow);

    tray = new QSystemTrayIcon(icon, this);
    tray->setObjectName(QStringLiteral("tray"));
    tray->setToolTip(toolTip);
    tray->setContextMenu(tray_popup);
    // A single click (Trigger) and a double click both open the list; other activation reasons,
    // such as the context-menu click, do nothing here.
    connect(tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
            emit ShowListRequested(); // trayDblClick
    });
    connect(tray, &QSystemTrayIcon::messageClicked, this, &TtasksTray::ShowListRequested); // trayBalloonClick
    // Shown even while no tray is there: Qt adds the icon once a tray comes up after the program.
    tray->show();

    // Fires every ReminderInterval from the moment the tray is built, and each timeout calls
    // ReminderTick.
    notifications = new QTimer(this);
    notifications->setObjectName(QStringLiteral("notifications"));
    notifications->setInterval(ReminderInterval);
    connect(notifications, &QTimer::timeout, this, &TtasksTray::ReminderTick);
    notifications->start();

    FToolTip = toolTip;
    // A heap copy of the plain icon, kept so ShowUnread can restore it or draw the dot on it
    // again; the destructor deletes it.
    FIcon = new QIcon(icon);
#ifdef VRILA_HAVE_DBUS
    // Listens for logind's PrepareForSleep on the system bus. Because it is connected with the
    // SLOT macro, PrepareForSleep must stay a slot with a bool parameter.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                         this, SLOT(PrepareForSleep(bool)));
#endif
}

TtasksTray::~TtasksTray()
{
    delete FIcon;
}

// logind sends true before suspending and false after resuming, so only the resume emits Woke.
void TtasksTray::PrepareForSleep(bool sleeping)
{
    if (!sleeping)
        emit Woke();
}

namespace {
// The icon with a dot in its corner, in the highlight colour of the reminders.
QIcon MarkedIcon(const QIcon &icon)
{
    // Draws the dot at every common tray size, so the platform can pick a size without scaling one
    // pixmap.
    QIcon marked;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = icon.pixmap(size, size);
        // A size the icon cannot give still gets a transparent square, so the dot alone is shown
        // at that size.
        if (pixmap.isNull()) {
            pixmap = QPixmap(size, size);
            pixmap.fill(Qt::transparent);
        }
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The dot spans 45% of the size in the top-right corner. At 32 px it is 14.4 px wide, and
        // its white rim is 32/16 = 2 px; the rim is never thinner than 1 px.
        const qreal dot = size * 0.45;
        painter.setPen(QPen(Qt::white, std::max(1.0, size / 16.0)));
        painter.setBrush(QColor(220, 40, 40));
        painter.drawEllipse(QRectF(size - dot - 0.5, 0.5, dot, dot));
        painter.end();
        marked.addPixmap(pixmap);
    }
    return marked;
}
} // namespace

void TtasksTray::UpdateToolTip()
{
    QString tip = UnreadToolTip(FToolTip, FUnread);
    if (!FSyncStatus.isEmpty())
        tip += QLatin1Char('\n') + FSyncStatus;
    // Sets the tooltip only when the text differs, so repeated sync or unread updates with the
    // same text do not reset it.
    if (tray->toolTip() != tip)
        tray->setToolTip(tip);
}

void TtasksTray::ShowSyncStatus(const QString &line)
{
    FSyncStatus = line;
    UpdateToolTip();
}

void TtasksTray::ShowUnread(const QStringList &summaries)
{
    FUnread = summaries;
    UpdateToolTip();
    const bool unread = !summaries.isEmpty();
    // The icon is rebuilt only when unread summaries appear or all go, not on every change of the
    // list.
    if (unread == FShowsUnread)
        return;
    FShowsUnread = unread;
    tray->setIcon(unread ? MarkedIcon(*FIcon) : *FIcon);
}

// Adds to the end of the menu, so the constructor's call order is the order of the items.
QAction *TtasksTray::AddItem(const QString &name, const QString &caption, const QString &glyph)
{
    QAction *action = tray_popup->addAction(Glyph(glyph), caption);
    action->setObjectName(name);
    return action;
}

// Searches the menu's children by object name; it returns null for a name no action has.
QAction *TtasksTray::Item(const QString &name) const
{
    return tray_popup->findChild<QAction *>(name);
}

// Requires both that our icon is shown and that the desktop currently has a tray, since the icon
// is shown even while no tray exists.
bool TtasksTray::Available() const
{
    return tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}
