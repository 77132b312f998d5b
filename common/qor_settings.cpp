#include "qor_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <mutex>

const QString TqorSettings::SectionName = QStringLiteral("main");

namespace {
constexpr int MaxValueLength = 2047;

// The name of the section a header line opens, blanks around it dropped; false for any other line.
// Looked at for every line of the file: nothing is copied.
bool SectionNameOf(const QString &line, QStringView &name)
{
    qsizetype first = 0;
    while (first < line.size() && line[first].isSpace())
        ++first;
    if (first == line.size() || line[first] != QLatin1Char('['))
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'), first);
    if (close < 0)
        return false;
    name = QStringView(line).sliced(first + 1, close - first - 1).trimmed();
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
template <typename Lines>
void FindSection(const Lines &lines, const QString &section, int &begin, int &end)
{
    begin = -1;
    end = static_cast<int>(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        QStringView name;
        if (!SectionNameOf(lines[i].text, name))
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

QString FromCp1252(QByteArrayView data)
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

// How the file's bytes are read and written back.
enum class TEncoding { Utf8, Utf8Bom, Utf16LE, Utf16BE, Windows1252 };

bool IsUtf16(TEncoding encoding)
{
    return encoding == TEncoding::Utf16LE || encoding == TEncoding::Utf16BE;
}

// A line of UTF-8 as such; any other line as Windows-1252, which every byte sequence is. So a
// comment or a value that an ANSI editor left in the file reads as that editor meant it, and the
// lines around it still read as UTF-8.
QString DecodeUtf8Line(QByteArrayView bytes, bool *isUtf8 = nullptr)
{
    // Most lines are ASCII, which needs no decoder; a file of many lines is read in a blink.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; })) {
        if (isUtf8)
            *isUtf8 = true;
        return QString::fromLatin1(bytes);
    }
    // A BOM inside the file is content, and stays.
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    if (isUtf8)
        *isUtf8 = !utf8.hasError();
    return utf8.hasError() ? FromCp1252(bytes) : text;
}

QString DecodeLine(TEncoding encoding, QByteArrayView bytes, bool *isUtf8 = nullptr)
{
    if (bytes.isEmpty())
        return {};
    if (IsUtf16(encoding)) {
        QStringDecoder decoder(encoding == TEncoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }
    return DecodeUtf8Line(bytes, isUtf8);
}

QByteArray EncodeUtf16(TEncoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding == TEncoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                           QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

// The bytes of a line written here, or false when this encoding cannot give back its text.
bool EncodeLine(TEncoding encoding, const QString &text, QByteArray &bytes)
{
    switch (encoding) {
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE:
        bytes = EncodeUtf16(encoding, text);
        return true;
    case TEncoding::Windows1252:
        // Bytes that happen to form UTF-8 would read back as other text.
        return ToCp1252(text, bytes) && DecodeUtf8Line(bytes) == text;
    case TEncoding::Utf8:
    case TEncoding::Utf8Bom:
        break;
    }
    bytes = text.toUtf8();
    return true;
}

// A line as read keeps where its bytes lie in the file, and they are what is written back while
// its text is unchanged.
struct TLine
{
    QString text;       // without its line end
    int begin = 0;      // of its bytes in the file read, which is never larger than MaxFileBytes
    int endOfText = 0;
    int endOfLine = 0;  // equals endOfText when the last line has no line end
    bool read = true;   // false for a line made or changed here, written from its text
};
} // namespace

struct TqorSettings::TqorFileText
{
    QByteArray data; // as read
    QList<TLine> lines;
    TEncoding encoding = TEncoding::Utf8;
    QString newline; // the file's first line end, where no line before gives one
    // The line of every section header, in order.
    QList<int> headers;
    // Where each section looked up lies, found once: [begin, end) of its lines, begin -1 for none.
    struct TFound
    {
        std::mutex lock;
        QHash<QString, std::pair<int, int>> sections; // by case-folded name
    };
    std::shared_ptr<TFound> found = std::make_shared<TFound>();

    // [begin, end) of the lines of the first section of that name; begin -1 when there is none.
    void FindSection(const QString &section, int &begin, int &end) const
    {
        const QString folded = section.toCaseFolded();
        std::lock_guard guard(found->lock);
        if (const auto known = found->sections.constFind(folded); known != found->sections.constEnd()) {
            begin = known->first;
            end = known->second;
            return;
        }
        begin = -1;
        end = int(lines.size());
        for (qsizetype i = 0; i < headers.size(); ++i) {
            QStringView name;
            SectionNameOf(lines[headers[i]].text, name);
            if (name.compare(section, Qt::CaseInsensitive) != 0)
                continue;
            begin = headers[i] + 1;
            if (i + 1 < headers.size())
                end = headers[i + 1];
            break;
        }
        found->sections.insert(folded, {begin, end});
    }
};

// What the file looked like when it was last read. A file whose times are older than the read by
// more than the file system's clock step cannot have changed unseen while it shows the same
// size and times (git's rule for its index); a younger one is read again and compared.
struct TqorSettings::TqorCache
{
    std::mutex lock;
    std::shared_ptr<const TqorFileText> content;
    bool exists = false;
    qint64 size = -1;
    QDateTime modified, changed;
    QDateTime readAt;
};

namespace {
QByteArray BomOf(TEncoding encoding)
{
    switch (encoding) {
    case TEncoding::Utf8Bom: return Utf8Bom;
    case TEncoding::Utf16LE: return Utf16LEBom;
    case TEncoding::Utf16BE: return Utf16BEBom;
    case TEncoding::Utf8:
    case TEncoding::Windows1252: break;
    }
    return {};
}
} // namespace

TqorSettings::TqorSettings(const QString &fileName) : FFileName(fileName), FCache(std::make_unique<TqorCache>())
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

// The encoding a file came in is the one it is written back in: a file written by an older
// Windows program (ANSI) or by a Unicode editor (UTF-16 with BOM) keeps its form, and every line
// that is not written keeps its bytes, whatever they are. New files are UTF-8 without BOM.
std::shared_ptr<const TqorSettings::TqorFileText> TqorSettings::ReadLines() const
{
    std::lock_guard guard(FCache->lock);
    TqorCache &cache = *FCache;
    const QDateTime readAt = QDateTime::currentDateTimeUtc();
    const QFileInfo info(FFileName);
    const bool exists = info.exists();
    const qint64 size = exists ? info.size() : -1;
    const QDateTime modified = exists ? info.lastModified().toUTC() : QDateTime();
    const QDateTime changed = exists ? info.metadataChangeTime().toUTC() : QDateTime();
    const bool same = cache.content && cache.exists == exists && cache.size == size && cache.modified == modified
                      && cache.changed == changed;
    constexpr qint64 ClockStepMs = 2000;
    if (same && (!exists || (modified.msecsTo(cache.readAt) > ClockStepMs && changed.msecsTo(cache.readAt) > ClockStepMs)))
        return cache.content;

    auto content = std::make_shared<TqorFileText>();
    if (exists) {
        // A FIFO would block the open, a device would never end; neither is a settings file.
        if (!info.isFile())
            return nullptr;
        QFile file(FFileName);
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        QByteArray &data = content->data;
        char chunk[64 * 1024];
        while (true) {
            const qint64 got = file.read(chunk, sizeof chunk);
            if (got < 0)
                return nullptr;
            if (got == 0)
                break;
            data.append(chunk, got);
            if (data.size() > MaxFileBytes)
                return nullptr;
        }
    }
    if (cache.content && cache.content->data == content->data) {
        content = std::const_pointer_cast<TqorFileText>(cache.content);
    } else {
        ParseText(*content);
    }
    cache.content = content;
    cache.exists = exists;
    cache.size = size;
    cache.modified = modified;
    cache.changed = changed;
    cache.readAt = readAt;
    return content;
}

void TqorSettings::ParseText(TqorFileText &content)
{
#ifdef Q_OS_WIN
    content.newline = QStringLiteral("\r\n");
#else
    content.newline = QStringLiteral("\n");
#endif
    content.encoding = TEncoding::Utf8;
    content.lines.clear();
    content.headers.clear();
    const QByteArray &data = content.data;
    if (data.isEmpty())
        return;

    if (data.startsWith(Utf16LEBom))
        content.encoding = TEncoding::Utf16LE;
    else if (data.startsWith(Utf16BEBom))
        content.encoding = TEncoding::Utf16BE;
    else if (data.startsWith(Utf8Bom))
        content.encoding = TEncoding::Utf8Bom;
    const qsizetype unit = IsUtf16(content.encoding) ? 2 : 1;
    const bool littleEndian = content.encoding == TEncoding::Utf16LE;
    auto unitAt = [&](qsizetype at) -> char16_t {
        if (unit == 1)
            return char16_t(uchar(data[at]));
        const auto first = uchar(data[at]), second = uchar(data[at + 1]);
        return char16_t(littleEndian ? first | second << 8 : first << 8 | second);
    };

    // CR LF, a lone CR and a lone LF all end a line, as every editor reads them.
    bool anyCp1252 = false;
    bool haveNewline = false;
    qsizetype lineStart = BomOf(content.encoding).size();
    auto addLine = [&](qsizetype contentEnd, qsizetype lineEnd) {
        TLine line;
        line.begin = int(lineStart);
        line.endOfText = int(contentEnd);
        line.endOfLine = int(lineEnd);
        bool isUtf8 = true;
        const qsizetype halfUnit = (contentEnd - lineStart) % unit;
        line.text = DecodeLine(content.encoding, QByteArrayView(data).sliced(lineStart, contentEnd - lineStart - halfUnit),
                               &isUtf8);
        if (halfUnit != 0)
            line.text += QChar::ReplacementCharacter;
        anyCp1252 = anyCp1252 || !isUtf8;
        if (!haveNewline && lineEnd > contentEnd) {
            content.newline = DecodeLine(content.encoding, QByteArrayView(data).sliced(contentEnd, lineEnd - contentEnd));
            haveNewline = true;
        }
        content.lines.append(std::move(line));
        lineStart = lineEnd;
    };
    content.lines.reserve(data.count('\n') + data.count('\r') + 1);
    qsizetype at = lineStart;
    while (at + unit <= data.size()) {
        const char16_t c = unitAt(at);
        if (c == u'\n') {
            addLine(at, at + unit);
        } else if (c == u'\r') {
            const bool pair = at + 2 * unit <= data.size() && unitAt(at + unit) == u'\n';
            addLine(at, at + (pair ? 2 : 1) * unit);
        }
        at = c == u'\n' || c == u'\r' ? lineStart : at + unit;
    }
    if (lineStart < data.size()) // the last line without its end; an odd byte of UTF-16 goes with it
        addLine(data.size(), data.size());
    // UTF-16 cut in the middle of a unit: that last line is written from its text, or every line
    // written after it would be off by a byte.
    if (data.size() % unit != 0)
        content.lines.last().read = false;
    if (content.encoding == TEncoding::Utf8 && anyCp1252)
        content.encoding = TEncoding::Windows1252;
    for (int i = 0; i < content.lines.size(); ++i) {
        QStringView name;
        if (SectionNameOf(content.lines[i].text, name))
            content.headers.append(i);
    }
}

TqorSettings::TqorReading TqorSettings::Read(const QString &section) const
{
    TqorReading reading;
    const std::shared_ptr<const TqorFileText> content = ReadLines();
    if (!content)
        return reading; // reads never fail: what cannot be read yields the defaults
    int begin, end;
    content->FindSection(section, begin, end);
    for (int i = begin; begin >= 0 && i < end; ++i)
        reading.FSection.append(content->lines[i].text);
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
    const std::shared_ptr<const TqorFileText> read = ReadLines();
    if (!read)
        throw EqorSettingsError(failure);
    TqorFileText content = *read;
    content.found.reset(); // its lines change below
    QList<TLine> &lines = content.lines;
    auto setText = [](TLine &line, const QString &text) {
        if (line.text == text)
            return; // unchanged: its bytes stay as they were
        line.text = text;
        line.read = false;
    };
    for (const auto &[key, value] : entries) {
        const QString entry = key + QLatin1Char('=') + value;
        TLine made;
        made.read = false;
        int begin, end;
        FindSection(lines, section, begin, end);
        if (begin < 0) {
            made.text = QLatin1Char('[') + section + QLatin1Char(']');
            lines.append(made);
            made.text = entry;
            lines.append(made);
        } else {
            int replaceAt = -1;
            int lastKeyLine = begin - 1;
            for (int i = begin; i < end; ++i) {
                QString lineKey, lineValue;
                if (!lines[i].text.trimmed().isEmpty())
                    lastKeyLine = i;
                if (replaceAt < 0 && KeyOfLine(lines[i].text, lineKey, lineValue)
                    && lineKey.compare(key, Qt::CaseInsensitive) == 0)
                    replaceAt = i;
            }
            if (replaceAt >= 0) {
                setText(lines[replaceAt], entry);
            } else {
                made.text = entry;
                lines.insert(lastKeyLine + 1, made);
            }
        }
    }

    // A text that Windows-1252 cannot hold is not replaced by "?" (a database path would then
    // point elsewhere): the whole file turns to UTF-8 instead, and every line keeps its text.
    QByteArray bytes;
    for (TLine &line : lines)
        if (!line.read && !EncodeLine(content.encoding, line.text, bytes)) {
            content.encoding = TEncoding::Utf8;
            for (TLine &each : lines)
                each.read = false;
            break;
        }
    // A line without an end of its own (made here, or last in the file) takes the end of the line
    // before it: one that ended with a lone CR was never followed by a LF, so none joins it now.
    QByteArray end;
    EncodeLine(content.encoding, content.newline, end);
    QByteArray data = BomOf(content.encoding);
    for (const TLine &line : lines) {
        if (line.read) {
            data += QByteArrayView(content.data).sliced(line.begin, line.endOfText - line.begin);
        } else {
            EncodeLine(content.encoding, line.text, bytes);
            data += bytes;
        }
        if (line.endOfLine > line.endOfText) // its own, also where its text changed
            end = QByteArrayView(content.data).sliced(line.endOfText, line.endOfLine - line.endOfText).toByteArray();
        data += end;
    }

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
