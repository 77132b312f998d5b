#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

inline void PrintTo(const QDateTime &value, std::ostream *os)
{
    *os << (value.isNull() ? std::string("(null)") : value.toString(Qt::ISODate).toStdString());
}
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// Every test gets its own data folder as %APPDATA%, fresh settings, database and log, and a
// stopped clock when it asks for one. Nothing touches the real home.
class DataFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString DataPath(const QString &name = QString()) const; // inside <APPDATA>/VRILA
    QString AppData() const { return FTemp.path(); }
    void StopClock(const QDateTime &now);

    // Seeding straight through SQL
    void Exec(const QString &sql);
    QString AddTask(const QString &summary, const QDateTime &due = QDateTime(), const QDateTime &finished = QDateTime(),
                    const QString &created = QString());
    QString AddTag(const QString &title, int color = 0);
    void Tag(const QString &taskId, const QString &tagId);
    QStringList Column(const QString &sql); // first column of every row, "NULL" for NULL
    QString Value(const QString &sql);

    QStringList FErrors;   // what the error box would have shown
    QStringList FLogLines; // what the program log wrote

private:
    QTemporaryDir FTemp;
    QByteArray FOldAppData;
};

QByteArray ReadFile(const QString &path);                          // empty when missing
void WriteFile(const QString &path, const QByteArray &content);    // makes the folder too

// The process's local zone for one test; TZ comes back afterwards.
class LocalZone
{
public:
    explicit LocalZone(const char *zone);
    ~LocalZone();

private:
    bool FHad;
    QByteArray FOld;
};

// Another program in the middle of a write: the sqlite3 shell holding the file in an exclusive
// transaction until Release or destruction. Held() is false when the shell is missing or failed.
class ForeignLock
{
public:
    explicit ForeignLock(const QString &file);
    ~ForeignLock();
    bool Held() const { return FHeld; }
    void Release();

private:
    std::unique_ptr<class QProcess> FShell;
    bool FHeld = false;
};

// The settings file a first start writes, byte for byte.
extern const QByteArray DefaultSettingsText;


QDateTime At(int year, int month, int day, int hour, int minute, int second = 0);
QDateTime Today(int hour, int minute, int second = 0); // on the stopped clock's day

class TfrmTaskList;
class QTreeView;
class QTabBar;
// What the list shows, top to bottom (rows hidden by a tab left out unless asked for).
QStringList ListedSummaries(TfrmTaskList &form, bool includeHidden = false);
QStringList TabCaptions(TfrmTaskList &form);
QTreeView *TaskTree(TfrmTaskList &form);
QTabBar *GroupTabs(TfrmTaskList &form);
int RowOfSummary(TfrmTaskList &form, const QString &summary); // -1 when not listed
// The row of a listed task; a task that is not there fails the test with its summary.
int ListedRow(TfrmTaskList &form, const QString &summary);
// What a person does with the mouse on a row's cell, as the window system delivers it.
void ClickRow(TfrmTaskList &form, const QString &summary, int column = 1, Qt::KeyboardModifiers modifiers = {});
void DoubleClickRow(TfrmTaskList &form, const QString &summary, int column = 1);
// Right click on the row (the context menu event the platform sends for it), then a click on the
// named item of the menu that opens.
void ChooseFromRowMenu(TfrmTaskList &form, const QString &summary, const char *item);

// A control by objectName and type; a missing one fails the test with its name instead of crashing it.
template <typename T = QWidget>
T *Find(const QObject &root, const char *name)
{
    T *found = root.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}
