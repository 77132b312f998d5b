#include "qor_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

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

// [begin, end) of the first section of that name, or -1 when there is none.
void FindSection(const QStringList &lines, const QString &section, int &begin, int &end)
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
        if (name.compare(section, Qt::CaseInsensitive) == 0)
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

// A settings file is small; anything bigger is not one, and a read must end.
constexpr qint64 MaxFileBytes = 8 * 1024 * 1024;

// Windows-1252 at 0x80..0x9F. The five bytes without a character keep their C1 code, as
// Windows itself decodes them, so that every byte comes back as it was.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString FromCp1252(const QByteArray &data)
{
    QString text(data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        text[i] = QChar(byte >= 0x80 && byte < 0xA0 ? Cp1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

// False when some character has no Windows-1252 byte.
bool ToCp1252(const QString &text, QByteArray &data)
{
    data.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int byte = -1;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            byte = c;
        else
            for (int j = 0; j < int(Cp1252High.size()); ++j)
                if (Cp1252High[size_t(j)] == c)
                    byte = 0x80 + j;
        if (byte < 0)
            return false;
        data[i] = char(byte);
    }
    return true;
}

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LEBom("\xFF\xFE");
const QByteArray Utf16BEBom("\xFE\xFF");

QString Decode(QStringConverter::Encoding encoding, const QByteArray &data)
{
    // A second BOM after the one taken off is content, and stays.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(data);
}

QByteArray Encode(QStringConverter::Encoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}
} // namespace

// The encoding a file came in is the one it is written back in: a file written by an older
// Windows program (ANSI) or by a Unicode editor (UTF-16 with BOM) keeps its form, so every line
// that was not changed stays byte for byte. New files are UTF-8 without BOM.
QString TqorSettings::DecodeText(const QByteArray &data, TqorEncoding &encoding)
{
    if (data.startsWith(Utf16LEBom)) {
        encoding = TqorEncoding::Utf16LE;
        return Decode(QStringConverter::Utf16LE, data.mid(2));
    }
    if (data.startsWith(Utf16BEBom)) {
        encoding = TqorEncoding::Utf16BE;
        return Decode(QStringConverter::Utf16BE, data.mid(2));
    }
    if (data.startsWith(Utf8Bom)) {
        encoding = TqorEncoding::Utf8Bom;
        return Decode(QStringConverter::Utf8, data.mid(3));
    }
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError()) {
        encoding = TqorEncoding::Utf8;
        return text;
    }
    encoding = TqorEncoding::Windows1252;
    return FromCp1252(data);
}

// A value that Windows-1252 cannot hold is not replaced by "?" (a database path would then
// point elsewhere): the whole file turns to UTF-8 instead, and every value keeps its text.
QByteArray TqorSettings::EncodeText(const QString &text, TqorEncoding &encoding)
{
    switch (encoding) {
    case TqorEncoding::Utf16LE:
        return Utf16LEBom + Encode(QStringConverter::Utf16LE, text);
    case TqorEncoding::Utf16BE:
        return Utf16BEBom + Encode(QStringConverter::Utf16BE, text);
    case TqorEncoding::Utf8Bom:
        return Utf8Bom + text.toUtf8();
    case TqorEncoding::Windows1252: {
        QByteArray data;
        if (ToCp1252(text, data))
            return data;
        encoding = TqorEncoding::Utf8;
        break;
    }
    case TqorEncoding::Utf8:
        break;
    }
    return text.toUtf8();
}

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

bool TqorSettings::ReadLines(TqorFileText &content) const
{
#ifdef Q_OS_WIN
    content.newline = QStringLiteral("\r\n");
#else
    content.newline = QStringLiteral("\n");
#endif
    content.encoding = TqorEncoding::Utf8;
    content.lines.clear();
    const QFileInfo info(FFileName);
    if (!info.exists())
        return true;
    // A FIFO would block the open, a device would never end; neither is a settings file.
    if (!info.isFile())
        return false;
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray data;
    char chunk[64 * 1024];
    while (true) {
        const qint64 got = file.read(chunk, sizeof chunk);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        data.append(chunk, got);
        if (data.size() > MaxFileBytes)
            return false;
    }
    const QString text = DecodeText(data, content.encoding);
    if (text.contains(QLatin1String("\r\n")))
        content.newline = QStringLiteral("\r\n");
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    content.lines = normalized.split(QLatin1Char('\n'));
    if (!content.lines.isEmpty() && content.lines.last().isEmpty())
        content.lines.removeLast();
    return true;
}

TqorSettings::TqorReading TqorSettings::Read(const QString &section) const
{
    TqorReading reading;
    TqorFileText content;
    if (!ReadLines(content))
        return reading; // reads never fail: what cannot be read yields the defaults
    int begin, end;
    FindSection(content.lines, section, begin, end);
    if (begin >= 0)
        reading.FSection = content.lines.mid(begin, end - begin);
    return reading;
}

bool TqorSettings::TqorReading::ReadRaw(const QString &key, QString &value) const
{
    for (const QString &line : FSection) {
        QString lineKey, lineValue;
        if (!KeyOfLine(line, lineKey, lineValue) || lineKey.compare(key, Qt::CaseInsensitive) != 0)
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

QString TqorSettings::TqorReading::ReadString(const QString &key, const QString &defaultValue) const
{
    QString value;
    return ReadRaw(key, value) ? value : defaultValue;
}

int TqorSettings::TqorReading::ReadInteger(const QString &key, int defaultValue) const
{
    QString text;
    int value = 0;
    if (ReadRaw(key, text) && ParseInteger(text, value))
        return value;
    return defaultValue;
}

bool TqorSettings::TqorReading::ReadBool(const QString &key, bool defaultValue) const
{
    return ReadInteger(key, defaultValue ? 1 : 0) != 0;
}

QString TqorSettings::ReadString(const QString &key, const QString &defaultValue) const
{
    return Read().ReadString(key, defaultValue);
}

int TqorSettings::ReadInteger(const QString &key, int defaultValue) const
{
    return Read().ReadInteger(key, defaultValue);
}

bool TqorSettings::ReadBool(const QString &key, bool defaultValue) const
{
    return Read().ReadBool(key, defaultValue);
}

void TqorSettings::WriteString(const QString &key, const QString &value)
{
    WriteStrings({{key, value}});
}

void TqorSettings::WriteStrings(const TqorEntries &entries, const QString &section)
{
    const QString failure = QStringLiteral("Unable to write to %1").arg(FFileName);
    // Rewriting a file that could not be read would drop every line of it.
    TqorFileText content;
    if (!ReadLines(content))
        throw EqorSettingsError(failure);
    QStringList &lines = content.lines;
    for (const auto &[key, value] : entries) {
        const QString entry = key + QLatin1Char('=') + value;
        int begin, end;
        FindSection(lines, section, begin, end);
        if (begin < 0) {
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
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

    const QByteArray data = EncodeText(lines.join(content.newline) + content.newline, content.encoding);

    // Temporary file beside the real one, renamed over it only when every byte reached it: a
    // crash or a full disk leaves the old file as it was. Unbuffered, so that a short write
    // shows here and not in a flush that commit() would not report.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EqorSettingsError(failure);
    if (file.write(data) != data.size()) {
        file.cancelWriting(); // the destructor then removes the temporary file
        throw EqorSettingsError(failure);
    }
    if (!file.commit())
        throw EqorSettingsError(failure);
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
