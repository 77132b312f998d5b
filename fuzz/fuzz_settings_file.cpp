// The settings file as a start reads it: every key the program knows, then a load's write-back of
// what it read, then a change of one key. Checks:
// - the same file with all its line ends turned to LF reads the same values;
// - a write-back gives each key the value it was given, and every other key keeps its value;
// - the lines that hold no written key keep their bytes and their line ends, in order.
#include "qor_settings.h"

#include <QByteArrayView>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

const char *const ProgramKeys[] = {"db_file",  "night_hours_from",    "night_hours_to",   "theme",
                                   "default_duedatetime", "time_granularity", "close_minimizes"};
const char *const WindowKeys[] = {"window_left", "window_top", "window_width", "window_height", "edittask_height"};
const QString Missing = QStringLiteral("\x01missing");

[[noreturn]] void Fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_settings_file: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}

const QString &Folder()
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        Fail("no temporary folder");
    static const QString path = dir.path();
    return path;
}

void Store(const QString &path, QByteArrayView data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data.data(), data.size()) != data.size())
        Fail("cannot write", path);
}

QByteArray Load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fail("cannot read", path);
    return file.readAll();
}

using TValues = std::map<QString, QString>;

TValues ReadAll(const TqorSettings &settings)
{
    const TqorSettings::TqorReading reading = settings.Read();
    TValues values;
    for (const char *key : ProgramKeys)
        values[QString::fromLatin1(key)] = reading.ReadString(QString::fromLatin1(key), Missing);
    for (const char *key : WindowKeys)
        values[QString::fromLatin1(key)] = reading.ReadString(QString::fromLatin1(key), Missing);
    return values;
}

// A line's bytes and its line end, split as any editor splits: CR LF, CR, LF; in two-byte units
// for UTF-16.
struct Line
{
    QByteArray text;
    QByteArray end;
};

qsizetype UnitOf(QByteArrayView data)
{
    return data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF") ? 2 : 1;
}

qsizetype BomSize(QByteArrayView data)
{
    return data.startsWith("\xEF\xBB\xBF") ? 3 : UnitOf(data) == 2 ? 2 : 0;
}

// The lines after the byte-order mark, in the form the mark gives.
std::vector<Line> Split(QByteArrayView file)
{
    const qsizetype unit = UnitOf(file);
    const bool little = file.startsWith("\xFF\xFE");
    const QByteArrayView data = file.sliced(BomSize(file));
    auto at = [&](qsizetype i) -> char16_t {
        if (unit == 1)
            return uchar(data[i]);
        return little ? char16_t(uchar(data[i]) | uchar(data[i + 1]) << 8) : char16_t(uchar(data[i]) << 8 | uchar(data[i + 1]));
    };
    std::vector<Line> lines;
    qsizetype start = 0, i = 0;
    while (i + unit <= data.size()) {
        const char16_t c = at(i);
        if (c != u'\r' && c != u'\n') {
            i += unit;
            continue;
        }
        qsizetype next = i + unit;
        if (c == u'\r' && next + unit <= data.size() && at(next) == u'\n')
            next += unit;
        lines.push_back({data.sliced(start, i - start).toByteArray(), data.sliced(i, next - i).toByteArray()});
        start = i = next;
    }
    if (start < data.size())
        lines.push_back({data.sliced(start).toByteArray(), {}});
    return lines;
}

// The same file with every line end LF.
QByteArray WithLfEnds(QByteArrayView data)
{
    const qsizetype unit = UnitOf(data);
    const bool little = data.startsWith("\xFF\xFE");
    const QByteArray lf = unit == 1 ? QByteArray("\n") : little ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2);
    QByteArray result = data.first(BomSize(data)).toByteArray();
    for (const Line &line : Split(data))
        result += line.text + (line.end.isEmpty() ? QByteArray() : lf);
    return result;
}

// A line that may hold a written key: ASCII letters of the key, in any case, the NUL bytes of
// UTF-16 taken out.
bool MayHoldKey(const QByteArray &text, const QStringList &keys)
{
    QByteArray ascii = text;
    ascii.replace(QByteArray("\0", 1), QByteArray());
    ascii = ascii.toLower();
    if (ascii.trimmed() == "[main]")
        return true;
    for (const QString &key : keys)
        if (ascii.contains(key.toLatin1()))
            return true;
    return false;
}

// Windows-1252 cannot hold every text: a file in it may turn to UTF-8 as a whole.
bool MayHaveTurnedToUtf8(QByteArrayView before)
{
    return UnitOf(before) == 1 && !before.startsWith("\xEF\xBB\xBF") && !before.isValidUtf8();
}

void CheckKeptLines(QByteArrayView before, QByteArrayView after, const QStringList &written)
{
    if (MayHaveTurnedToUtf8(before) && after.isValidUtf8())
        return;
    for (const char *bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
        if (before.startsWith(bom) && !after.startsWith(bom))
            Fail("the byte-order mark went");
    // UTF-16 cut in the middle of a unit: the half unit reads as U+FFFD, and its line is written
    // from that text.
    std::vector<Line> beforeLines = Split(before);
    if (UnitOf(before) == 2 && before.size() % 2 != 0)
        beforeLines.back().text = beforeLines.back().text.chopped(1)
                                  + (before.startsWith("\xFF\xFE") ? QByteArray("\xFD\xFF") : QByteArray("\xFF\xFD"));
    std::vector<Line> old, now;
    for (const Line &line : beforeLines)
        if (!MayHoldKey(line.text, written))
            old.push_back(line);
    for (const Line &line : Split(after))
        if (!MayHoldKey(line.text, written))
            now.push_back(line);
    if (old.size() != now.size())
        Fail("lines that hold no written key came or went");
    for (size_t i = 0; i < old.size(); ++i) {
        if (old[i].text != now[i].text)
            Fail("a line that holds no written key changed:", QString::fromLatin1(old[i].text.toHex(' ')));
        if (!old[i].end.isEmpty() && old[i].end != now[i].end)
            Fail("a line lost its own line end:", QString::fromLatin1(old[i].text.toHex(' ')));
    }
}

// What a written value reads back as is itself unless the reading rules change it: blanks
// around it, or quotes around the whole.
bool ReadsBackAsItself(const QString &value)
{
    if (value != value.trimmed())
        return false;
    return !(value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front());
}

void CheckWrite(TqorSettings &settings, const TqorSettings::TqorEntries &entries, TValues &values)
{
    try {
        settings.WriteStrings(entries);
    } catch (const EqorSettingsError &e) {
        Fail("write refused:", e.Message());
    }
    const TValues after = ReadAll(settings);
    for (const auto &[key, value] : entries)
        if (ReadsBackAsItself(value) && after.at(key) != value)
            Fail("written value reads back as other text:", key);
    for (const auto &[key, value] : values) {
        bool written = false;
        for (const auto &entry : entries)
            written = written || entry.first == key;
        if (!written && after.at(key) != value)
            Fail("a key that was not written changed its value:", key);
    }
    values = after;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = Folder() + QStringLiteral("/config.ini");
    const QString lfPath = Folder() + QStringLiteral("/lf.ini");

    Store(path, input);
    TqorSettings settings(path);
    TValues values = ReadAll(settings);

    Store(lfPath, WithLfEnds(input));
    const TqorSettings lfSettings(lfPath);
    if (ReadAll(lfSettings) != values)
        Fail("the same lines with LF ends read other values");

    // A load writes every program key back with the value it read (or its default).
    TqorSettings::TqorEntries loadEntries;
    QStringList writtenKeys;
    for (const char *name : ProgramKeys) {
        const QString key = QString::fromLatin1(name);
        const QString value = values.at(key);
        loadEntries.append({key, value == Missing ? QStringLiteral("C:\\J\u00f6rg\\tasks.db") : value});
        writtenKeys << key;
    }
    CheckWrite(settings, loadEntries, values);
    const QByteArray afterLoad = Load(path);
    CheckKeptLines(input, afterLoad, writtenKeys);

    // The window's geometry, then a value that Windows-1252 cannot hold.
    CheckWrite(settings, {{QStringLiteral("window_left"), QStringLiteral("-7")}}, values);
    CheckKeptLines(afterLoad, Load(path), {QStringLiteral("window_left")});
    CheckWrite(settings, {{QStringLiteral("theme"), QStringLiteral("\u0417\u0435\u043b\u0451\u043d\u044b\u0439 \u2713")}},
               values);
    return 0;
}
