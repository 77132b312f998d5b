#include "qor_utils.h"

#include "qor_platform.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTimeZone>
#include <QVector>
#include <utility>

// The version is also kept in the program file itself, where GetFileVersion finds it on
// platforms without version resources.
extern "C" {
#if defined(__GNUC__)
__attribute__((used))
#endif
const char qorFileVersionMarker[] = "\x01QORVER:" QOR_VERSION_TEXT "\x01";
}

QString NewId()
{
    // One generator for the whole process; the channel's worker threads draw from it too.
    static QMutex mutex;
    static QRandomGenerator generator(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    QMutexLocker lock(&mutex);
    QString id;
    id.reserve(16);
    for (int i = 0; i < 16; ++i) {
        const int r2 = static_cast<int>(generator.bounded(2));
        const int r25 = static_cast<int>(generator.bounded(25));
        id.append(QChar(65 + 32 * r2 + r25));
    }
    return id;
}

QString TrimControls(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

std::array<int, 4> ParseVersion(const QString &version)
{
    std::array<int, 4> result{0, 0, 0, 0};
    static const QRegularExpression separators(QStringLiteral("[. ]"));
    const QStringList parts = version.split(separators);
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        result[static_cast<size_t>(i)] = ok ? value : 0;
    }
    return result;
}

bool IsNewerVersion(const QString &current, const QString &offered)
{
    if (current.isEmpty() || offered.isEmpty())
        return false;
    return ParseVersion(offered) > ParseVersion(current);
}

QString IncludeTrailingBackslash(const QString &path)
{
    const QChar delimiter = QDir::separator();
    if (path.isEmpty() || path.endsWith(delimiter))
        return path;
    return path + delimiter;
}

QString SiblingFile(const QString &path, const QString &fileName)
{
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString folder = cut >= 0 ? path.left(cut) : QString();
    // A drive's root keeps its delimiter ("C:\"), as does the POSIX root.
    if (cut == 0 || (folder.size() == 2 && folder.at(1) == QLatin1Char(':')))
        folder = path.left(cut + 1);
    if (!folder.isEmpty() && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        return folder + fileName;
    return IncludeTrailingBackslash(folder) + fileName;
}

std::optional<QString> UpdateIniValue(const QString &aKey, const QString &aFolder)
{
    const QString folder = aFolder.isEmpty() ? QCoreApplication::applicationDirPath() : aFolder;
    const QString file = QDir(folder).filePath(QStringLiteral("update.ini"));
    if (!QFile::exists(file))
        return std::nullopt;
    const QVariant value = QSettings(file, QSettings::IniFormat).value(QStringLiteral("main/") + aKey);
    if (!value.isValid())
        return std::nullopt;
    return value.toString().trimmed();
}

int IndexOfText(const QString &text, const QStringList &list)
{
    return list.indexOf(text);
}

bool RunElevated(QWidget *window, const QString &program, const QString &parameters)
{
    Q_UNUSED(window);
    QStringList arguments;
    if (!parameters.isEmpty())
        arguments << parameters;
    return qor::platform::StartElevated(program, arguments);
}

int LightenColor(int color, int amount)
{
    auto channel = [&](int shift) {
        const int value = ((color >> shift) & 0xFF) + amount;
        return std::clamp(value, 0, 255) << shift;
    };
    return channel(0) | channel(8) | channel(16);
}

namespace {
const QDate originDate(1899, 12, 30);
constexpr qint64 msPerDay = 86400000;

qint64 MsSinceOrigin(const QDateTime &value)
{
    return (value.date().toJulianDay() - originDate.toJulianDay()) * msPerDay
           + value.time().msecsSinceStartOfDay();
}

// A wall-clock reading on a scale without daylight saving (UTC only carries it).
QDateTime FromMsSinceOrigin(qint64 ms)
{
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(originDate.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(rest)), Qt::UTC);
}

QDateTime WithWallClock(const QDateTime &like, const QDateTime &wall)
{
    switch (like.timeSpec()) {
    case Qt::UTC:
        return QDateTime(wall.date(), wall.time(), Qt::UTC);
    case Qt::OffsetFromUTC:
        return QDateTime(wall.date(), wall.time(), Qt::OffsetFromUTC, like.offsetFromUtc());
    case Qt::TimeZone:
        return QDateTime(wall.date(), wall.time(), like.timeZone());
    case Qt::LocalTime:
        break;
    }
    return QDateTime(wall.date(), wall.time());
}

// The wall-clock reading in the time spec of like; in an hour the clock skips, the first valid minute after it.
QDateTime FirstShownMinute(const QDateTime &like, const QDateTime &wall)
{
    QDateTime result = WithWallClock(like, wall);
    QDateTime minute(wall.date(), QTime(wall.time().hour(), wall.time().minute()), Qt::UTC);
    for (int i = 0; !result.isValid() && i < 2 * 24 * 60; ++i) {
        minute = minute.addSecs(60);
        result = WithWallClock(like, minute);
    }
    return result;
}

// The wall-clock reading in the time spec of like. In an hour the clock repeats, like's own offset is kept
// where it fits, so rounding never jumps an hour; in an hour the clock skips, the first valid minute after it.
QDateTime InClockOf(const QDateTime &like, const QDateTime &wall)
{
    if (like.timeSpec() == Qt::LocalTime) {
        const QDateTime same = QDateTime(wall.date(), wall.time(), Qt::OffsetFromUTC, like.offsetFromUtc()).toLocalTime();
        if (same.date() == wall.date() && same.time() == wall.time())
            return same;
    }
    return FirstShownMinute(like, wall);
}
} // namespace

QDateTime LocalFromWallClock(const QDateTime &wall)
{
    return FirstShownMinute(QDateTime(wall.date(), wall.time()), wall);
}

QDateTime RoundDateTime(TqorDateUnit unit, int step, const QDateTime &value)
{
    if (value.isNull() || !value.isValid())
        return QDateTime();
    static constexpr qint64 unitMs[] = {1000, 60000, 3600000, msPerDay};
    const qint64 ms = unitMs[static_cast<int>(unit)];
    const qint64 s = std::max(step, 1);
    // Whole milliseconds on a linear scale: no floating point, so 10:05:00 stays 10:05:00.
    const qint64 n = MsSinceOrigin(value) / ms; // truncated toward zero
    const qint64 q = n / s * s;
    const qint64 r = n - q;
    const qint64 units = 2 * r >= s ? q + s : q;
    return InClockOf(value, FromMsSinceOrigin(units * ms));
}

namespace {
QMutex envMutex;
bool envFilled = false;
QVector<std::pair<QString, QString>> envTable;

const char *const placeholderNames[] = {"ALLUSERSPROFILE", "APPDATA",     "COMSPEC",    "HOMEDRIVE",
                                        "HOMEPATH",        "PROGRAMFILES", "SYSTEMDRIVE", "SYSTEMROOT",
                                        "TEMP",            "USERPROFILE", "WINDIR"};
} // namespace

QString ExpandEnvVars(const QString &text)
{
    QMutexLocker lock(&envMutex);
    if (!envFilled) {
        envTable.clear();
        for (const char *name : placeholderNames) {
            const QString value = qor::platform::EnvironmentValue(QString::fromLatin1(name));
            if (!value.isEmpty())
                envTable.append({QLatin1Char('%') + QString::fromLatin1(name) + QLatin1Char('%'), value});
        }
        envFilled = true;
    }
    QString result = text;
    for (const auto &[placeholder, value] : std::as_const(envTable))
        result.replace(placeholder, value, Qt::CaseInsensitive);
    return result;
}

void ResetEnvVarsTable()
{
    QMutexLocker lock(&envMutex);
    envFilled = false;
    envTable.clear();
}

QString PathFromSetting(const QString &text)
{
    return qor::platform::LocalPath(ExpandEnvVars(text));
}

QString GetFileVersion(const QString &path)
{
    return qor::platform::ReadFileVersion(path);
}

QString GetAppVersion()
{
    const QString version = GetFileVersion(qor::platform::OwnProgramPath());
    return version.isEmpty() ? QStringLiteral(QOR_VERSION_TEXT) : version;
}

int TaskbarHeight()
{
    return qor::platform::TaskbarHeight();
}

QString DateTimeToDbText(const QDateTime &value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString DateToDbText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

namespace {
int DigitOf(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}
int DigitOf(QChar c)
{
    return c.isDigit() ? c.digitValue() : -1;
}
bool IsChar(char c, char wanted)
{
    return c == wanted;
}
bool IsChar(QChar c, char wanted)
{
    return c == QLatin1Char(wanted);
}

// Read by hand: the list reads three of these per task, and the format parser is slow. The text
// comes trimmed.
template <typename Char>
std::optional<TqorWallClock> ParseTrimmed(const Char *text, qsizetype size)
{
    if (size == 0)
        return std::nullopt;
    auto number = [&](int at, int length, bool &ok) {
        int value = 0;
        for (int i = at; i < at + length; ++i) {
            const int digit = i < size ? DigitOf(text[i]) : -1;
            if (digit < 0) {
                ok = false;
                return 0;
            }
            value = value * 10 + digit;
        }
        return value;
    };
    bool ok = size >= 10 && IsChar(text[4], '-') && IsChar(text[7], '-');
    TqorWallClock result;
    result.Date = QDate(number(0, 4, ok), number(5, 2, ok), number(8, 2, ok));
    if (!ok || !result.Date.isValid())
        return std::nullopt;
    result.Time = QTime::fromMSecsSinceStartOfDay(0); // midnight, without a call into Qt
    // The seconds are all that count of a time.
    if (size >= 19 && (IsChar(text[10], ' ') || IsChar(text[10], 'T'))) {
        bool timeOk = IsChar(text[13], ':') && IsChar(text[16], ':');
        const QTime parsed(number(11, 2, timeOk), number(14, 2, timeOk), number(17, 2, timeOk));
        if (timeOk && parsed.isValid()) {
            result.Time = parsed;
            result.TimeRead = true;
        }
    }
    return result;
}
} // namespace

std::optional<TqorWallClock> ParseDbDateTime(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    return ParseTrimmed(trimmed.data(), trimmed.size());
}

std::optional<TqorWallClock> ParseDbDateTime(QByteArrayView utf8)
{
    qsizetype from = 0;
    qsizetype to = utf8.size();
    // QChar::isSpace's blanks among the ASCII characters.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (from < to && blank(utf8[from]))
        ++from;
    while (to > from && blank(utf8[to - 1]))
        --to;
    const std::optional<TqorWallClock> read = ParseTrimmed(utf8.data() + from, to - from);
    // A whole date and time is plain ASCII, which the text reader reads alike: the stored form
    // needs no look at the rest.
    if (read && read->TimeRead)
        return read;
    // Beyond ASCII (a blank or the digits of another script) only the text reader knows its way.
    for (qsizetype i = from; i < to; ++i)
        if (static_cast<unsigned char>(utf8[i]) >= 0x80)
            return ParseDbDateTime(QString::fromUtf8(utf8.data(), utf8.size()));
    return read;
}

QDateTime DbTextToDateTime(const QString &text)
{
    const std::optional<TqorWallClock> read = ParseDbDateTime(QStringView(text));
    return read ? QDateTime(read->Date, read->Time) : QDateTime();
}

QString WithoutTimeZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.simplified();
}

QString LongTimeFormat()
{
    // Qt's long time format carries the time-zone name; the texts here never show it.
    return WithoutTimeZone(QLocale().timeFormat(QLocale::LongFormat));
}

QString LocalDateTimeText(const QDateTime &value)
{
    const QLocale locale;
    return locale.toString(value.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(value.time(), LongTimeFormat());
}
