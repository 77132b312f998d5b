#pragma once

#include <QColor>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

class QWidget;

// New id of 16 letters from A..Y and a..y; safe to call from any thread.
QString NewId();

std::array<int, 4> ParseVersion(const QString &version);
bool IsNewerVersion(const QString &current, const QString &offered);

QString IncludeTrailingBackslash(const QString &path);
QString SiblingFile(const QString &path, const QString &fileName);
// A value of section "main" of "update.ini" in aFolder (the programs' own when empty), trimmed;
// none when the file or the key is missing. Only the installation writes that file.
std::optional<QString> UpdateIniValue(const QString &aKey, const QString &aFolder = QString());
int IndexOfText(const QString &text, const QStringList &list);

// Starts the program with administrator rights and does not wait for it.
bool RunElevated(QWidget *window, const QString &program, const QString &parameters);

// Colour codes are 0x00BBGGRR integers, red in the lowest byte.
int LightenColor(int color, int amount);

enum class TqorDateUnit { Seconds = 0, Minutes = 1, Hours = 2, Days = 3 };
// Nearest multiple of step units, ties going up, after the part below one unit is dropped.
// A null date-time stays null; a step below 1 counts as 1.
QDateTime RoundDateTime(TqorDateUnit unit, int step, const QDateTime &value);
// The local time a wall-clock reading (its date and time, whatever its spec) names; a reading the
// clock skips in spring becomes the first minute the clock shows again.
QDateTime LocalFromWallClock(const QDateTime &wall);

// Blanks and control characters (code 32 and below) removed from both ends.
QString TrimControls(const QString &text);

// Replaces the known %NAME% placeholders (any letter case) by the environment's values.
QString ExpandEnvVars(const QString &text);
void ResetEnvVarsTable(); // tests change the environment between cases
// A stored path text (placeholders, "\" separators) as a path for this platform.
QString PathFromSetting(const QString &text);

QString GetFileVersion(const QString &path);
QString GetAppVersion();
int TaskbarHeight();

// Date-times in the database: the text "yyyy-MM-dd HH:mm:ss" of the local wall clock, null for none.
// This is the one writer and the one reader of that text.
QString DateTimeToDbText(const QDateTime &value);
// A day's start in the same text, for ranges over the stored texts ("yyyy-MM-dd").
QString DateToDbText(const QDate &day);
// A stored text read back. Other writers leave a "T" for the blank, a fraction, or the date alone:
// the date decides, a time that does not read counts as midnight (TimeRead false). Blanks around
// the text are no part of it. None when no valid date starts the text.
struct TqorWallClock
{
    QDate Date;
    QTime Time;
    bool TimeRead = false;
};
std::optional<TqorWallClock> ParseDbDateTime(QStringView text);
// The same from the stored UTF-8 bytes, read in place when they are plain ASCII.
std::optional<TqorWallClock> ParseDbDateTime(QByteArrayView utf8);
QDateTime DbTextToDateTime(const QString &text);

// "Short date" and "long time" of the user's locale, without the time-zone name that Qt adds.
QString LocalDateTimeText(const QDateTime &value);
QString LongTimeFormat();
// A Qt time format without its time-zone token ("t"), quoted literals left alone.
QString WithoutTimeZone(const QString &format);
