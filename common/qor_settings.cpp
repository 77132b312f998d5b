#include "qor_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

const QString TqorSettings::SectionName = QStringLiteral("main");

namespace {
constexpr int MaxValueLength = 2047;

bool IsSectionHeader(const QString &line, QString *name = nullptr)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const int close = trimmed.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    if (name)
        *name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

bool KeyOfLine(const QString &line, QString &key, QString &value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1);
    return true;
}

// [begin, end) of the first section "main", or -1 when there is none.
void FindSection(const QStringList &lines, int &begin, int &end)
{
    begin = -1;
    end = static_cast<int>(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (!IsSectionHeader(lines[i], &name))
            continue;
        if (begin >= 0) {
            end = i;
            return;
        }
        if (name.compare(TqorSettings::SectionName, Qt::CaseInsensitive) == 0)
            begin = i + 1;
    }
}

bool ParseInteger(const QString &text, int &result)
{
    bool ok = false;
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X")))) {
        const qlonglong value = text.mid(2).toLongLong(&ok, 16);
        if (!ok || value > 0xFFFFFFFFLL)
            return false;
        result = static_cast<int>(static_cast<quint32>(value));
        return true;
    }
    result = text.toInt(&ok, 10);
    return ok;
}
} // namespace

TqorSettings::TqorSettings(const QString &fileName) : FFileName(fileName)
{
    const QFileInfo info(fileName);
    const QDir folder = info.absoluteDir();
    if (!folder.exists())
        QDir().mkdir(folder.absolutePath()); // only the last folder; a failure shows at the first write
}

TqorSettings::~TqorSettings()
{
    UpdateFile();
}

QStringList TqorSettings::ReadLines(QString &newline) const
{
#ifdef Q_OS_WIN
    newline = QStringLiteral("\r\n");
#else
    newline = QStringLiteral("\n");
#endif
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    if (text.contains(QLatin1String("\r\n")))
        newline = QStringLiteral("\r\n");
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool TqorSettings::ReadRaw(const QString &key, QString &value) const
{
    QString newline;
    const QStringList lines = ReadLines(newline);
    int begin, end;
    FindSection(lines, begin, end);
    if (begin < 0)
        return false;
    for (int i = begin; i < end; ++i) {
        QString lineKey, lineValue;
        if (!KeyOfLine(lines[i], lineKey, lineValue) || lineKey.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString text = lineValue.trimmed();
        if (text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\''))
            && text.back() == text.front())
            text = text.mid(1, text.size() - 2);
        value = text.left(MaxValueLength);
        return true;
    }
    return false;
}

QString TqorSettings::ReadString(const QString &key, const QString &defaultValue) const
{
    QString value;
    return ReadRaw(key, value) ? value : defaultValue;
}

int TqorSettings::ReadInteger(const QString &key, int defaultValue) const
{
    QString text;
    int value = 0;
    if (ReadRaw(key, text) && ParseInteger(text, value))
        return value;
    return defaultValue;
}

bool TqorSettings::ReadBool(const QString &key, bool defaultValue) const
{
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

void TqorSettings::WriteString(const QString &key, const QString &value)
{
    WriteStrings({{key, value}});
}

void TqorSettings::WriteStrings(const TqorEntries &entries)
{
    QString newline;
    QStringList lines = ReadLines(newline);
    for (const auto &[key, value] : entries) {
        const QString entry = key + QLatin1Char('=') + value;
        int begin, end;
        FindSection(lines, begin, end);
        if (begin < 0) {
            lines.append(QLatin1Char('[') + SectionName + QLatin1Char(']'));
            lines.append(entry);
        } else {
            int replaceAt = -1;
            int lastKeyLine = begin - 1;
            for (int i = begin; i < end; ++i) {
                QString lineKey, lineValue;
                if (!lines[i].trimmed().isEmpty())
                    lastKeyLine = i;
                if (replaceAt < 0 && KeyOfLine(lines[i], lineKey, lineValue)
                    && lineKey.compare(key, Qt::CaseInsensitive) == 0)
                    replaceAt = i;
            }
            if (replaceAt >= 0)
                lines[replaceAt] = entry;
            else
                lines.insert(lastKeyLine + 1, entry);
        }
    }

    // Temporary file beside the real one, then a rename: a crash or a full disk leaves the old file.
    QSaveFile file(FFileName);
    const QByteArray data = (lines.join(newline) + newline).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw EqorSettingsError(QStringLiteral("Unable to write to %1").arg(FFileName));
}

void TqorSettings::WriteInteger(const QString &key, int value)
{
    WriteString(key, IntegerText(value));
}

void TqorSettings::WriteBool(const QString &key, bool value)
{
    WriteString(key, BoolText(value));
}

void TqorSettings::UpdateFile()
{
    // Every write is already complete on disk when WriteString returns.
}

void TqorSettings::SaveAndReload()
{
    Save();
    Load();
}
