#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

inline void PrintTo(const QDateTime &value, std::ostream *os)
{
    *os << (value.isNull() ? std::string("(null)") : value.toString(Qt::ISODate).toStdString());
}
inline void PrintTo(const QString &value, std::ostream *os)
{
    *os << '"' << value.toStdString() << '"';
}

// Every test gets its own data folder as %APPDATA%, fresh settings and database, the program's log
// in that folder (each line also kept in FLogLines), and a stopped clock when it asks for one.
// Nothing touches the real home. Needs no widgets; windows are tested on UiTest (test_support_ui.h).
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

    // For a vrila started by the test: this data folder, no display (offscreen).
    QProcessEnvironment ProgramEnvironment() const;
    // Every file under the data folder that holds the text (a secret must be in none).
    QStringList FilesHolding(const QString &text) const;

    // Puts the program's log in `file` (level 4, as the program sets it up), its lines kept in FLogLines.
    class TtasksLog *LogTo(const QString &file);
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
