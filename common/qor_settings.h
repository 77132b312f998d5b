#pragma once

#include "qor_errors.h"

#include <QString>
#include <QStringList>

#include <memory>

class EqorSettingsError : public EqorError
{
public:
    explicit EqorSettingsError(const QString &message) : EqorError(message, "EIniFileException") {}
};

// A small INI store with the Windows profile rules: settings in section "main", keys without regard to
// case, new keys appended to the section, existing lines replaced where they stand, every other
// line kept byte for byte. Lines end with CR LF, LF or CR alike. Each write replaces the file
// atomically.
class TqorSettings
{
public:
    // Creates the file's folder (only the last one) when it is missing; the file itself is
    // written by the first write. Subclasses call Load() at the end of their constructor.
    explicit TqorSettings(const QString &fileName);
    virtual ~TqorSettings();
    TqorSettings(const TqorSettings &) = delete;
    TqorSettings &operator=(const TqorSettings &) = delete;

    QString FileName() const { return FFileName; }

    QString ReadString(const QString &key, const QString &defaultValue) const;
    int ReadInteger(const QString &key, int defaultValue) const;
    bool ReadBool(const QString &key, bool defaultValue) const;

    // The file's section as it stands now, for reading several keys from one read of the file.
    class TqorReading
    {
    public:
        QString ReadString(const QString &key, const QString &defaultValue) const;
        int ReadInteger(const QString &key, int defaultValue) const;
        bool ReadBool(const QString &key, bool defaultValue) const;

    private:
        friend class TqorSettings;
        bool ReadRaw(const QString &key, QString &value) const;
        QStringList FSection; // the lines of the section
    };
    // Another section than "main" holds state of its own, apart from the program's settings.
    TqorReading Read(const QString &section = SectionName) const;

    void WriteString(const QString &key, const QString &value);
    void WriteInteger(const QString &key, int value);
    void WriteBool(const QString &key, bool value);
    // Several keys in one rewrite of the file, in the given order.
    using TqorEntries = QList<std::pair<QString, QString>>;
    void WriteStrings(const TqorEntries &entries, const QString &section = SectionName);
    static QString IntegerText(int value) { return QString::number(value); }
    static QString BoolText(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

    void UpdateFile();

    virtual void Load() {}
    virtual void Save() {}
    void SaveAndReload();

    static const QString SectionName;

private:
    struct TqorFileText;
    struct TqorCache;
    // The file as it stands now, its lines and where each section lies; null when it exists but
    // cannot be read whole (not a regular file, read error). Read once and kept while the file
    // shows no change, so a lookup costs the same in a file of one section or of many.
    std::shared_ptr<const TqorFileText> ReadLines() const;
    // The lines of the bytes in `content.data`, their encoding and their sections.
    static void ParseText(TqorFileText &content);

    QString FFileName;
    std::unique_ptr<TqorCache> FCache;
};
