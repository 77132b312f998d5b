#include "qor_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#ifdef Q_OS_UNIX
#include <csignal>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif


class SettingsStoreTest : public ::testing::Test
{
protected:
    QString Path() const { return FDir.filePath(QStringLiteral("s.ini")); }
    QTemporaryDir FDir;
};

TEST_F(SettingsStoreTest, ReadingRules)
{
    WriteFile(Path(), "[other]\nnum=99\n[MAIN]\n"
                      "  Num  =  42  \n"
                      "hex=0x10\n"
                      "HEXUPPER=0XfF\n"
                      "hexmax=0xFFFFFFFF\n"
                      "syscolor=0xFF000008\n"
                      "hexwide=0x100000000\n"
                      "emptydouble=\"\"\n"
                      "emptysingle=''\n"
                      "justprefix=0x\n"
                      "quoted=\"  spaced  \"\n"
                      "single='x'\n"
                      "half=\"open\n"
                      "word=ten\n"
                      "neg=-5\n"
                      "yes=yes\n"
                      "two=2\n"
                      "minus=-1\n"
                      "zero=0\n"
                      "long=" + QByteArray(3000, 'a') + "\n"
                      "uni=Überweisung – ✓\n");
    TqorSettings s(Path());
    struct IntCase { const char *key; int def; int expected; };
    const IntCase ints[] = {
        {"num", 0, 42},  {"NUM", 0, 42},    {"hex", 0, 16},  {"hexupper", 0, 255}, {"justprefix", 7, 7},
        {"word", 10, 10}, {"neg", 0, -5},   {"missing", 3, 3},
        // Colour codes use all 32 bits; the system colours have the top byte set.
        {"hexmax", 0, -1}, {"syscolor", 0, -16777208}, {"hexwide", 7, 7},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(s.ReadInteger(QString::fromLatin1(c.key), c.def), c.expected) << c.key;

    struct BoolCase { const char *key; bool def; bool expected; };
    const BoolCase bools[] = {
        {"yes", true, true}, {"yes", false, false}, {"two", false, true}, {"minus", false, true},
        {"zero", true, false}, {"missing", true, true},
    };
    for (const BoolCase &c : bools)
        EXPECT_EQ(s.ReadBool(QString::fromLatin1(c.key), c.def), c.expected) << c.key;

    struct StringCase { const char *key; QString expected; };
    const StringCase strings[] = {
        {"quoted", QStringLiteral("  spaced  ")}, {"single", QStringLiteral("x")},
        {"half", QStringLiteral("\"open")},       {"uni", QStringLiteral("Überweisung – ✓")},
        {"emptydouble", QString()},               {"emptysingle", QString()},
        {"long", QString(2047, QLatin1Char('a'))},
    };
    for (const StringCase &c : strings)
        EXPECT_EQ(s.ReadString(QString::fromLatin1(c.key), QStringLiteral("default")), c.expected) << c.key;
}

TEST_F(SettingsStoreTest, MissingFileGivesDefaultsAndIsNotCreatedByReading)
{
    TqorSettings s(Path());
    EXPECT_EQ(s.ReadString(QStringLiteral("a"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(SettingsStoreTest, WritesReplaceInPlaceAppendToSectionAndKeepEverythingElse)
{
    WriteFile(Path(), "; comment\n[Main]\nAlpha=1\nunknown=keep me\n\n[other]\nalpha=other section\n");
    TqorSettings s(Path());
    s.WriteInteger(QStringLiteral("alpha"), 2);
    s.WriteString(QStringLiteral("beta"), QStringLiteral("Überweisung"));
    s.WriteBool(QStringLiteral("gamma"), false);
    EXPECT_EQ(ReadFile(Path()), QByteArray("; comment\n[Main]\nalpha=2\nunknown=keep me\nbeta=\xc3\x9c"
                                           "berweisung\ngamma=0\n\n[other]\nalpha=other section\n"));
    EXPECT_EQ(s.ReadString(QStringLiteral("beta"), QString()), QStringLiteral("Überweisung"));
}

TEST_F(SettingsStoreTest, FirstWriteCreatesSectionAndKeepsWindowsLineEnds)
{
    TqorSettings s(Path());
    s.WriteString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(ReadFile(Path()), QByteArray("[main]\nk=v\n"));

    WriteFile(Path(), "[main]\r\nk=v\r\n");
    s.WriteString(QStringLiteral("n"), QStringLiteral("w"));
    EXPECT_EQ(ReadFile(Path()), QByteArray("[main]\r\nk=v\r\nn=w\r\n"));
}

TEST_F(SettingsStoreTest, ConstructorCreatesOnlyTheLastFolder)
{
    const QString nested = FDir.filePath(QStringLiteral("one/config.ini"));
    TqorSettings created(nested);
    EXPECT_TRUE(QDir(FDir.filePath(QStringLiteral("one"))).exists());

    const QString deeper = FDir.filePath(QStringLiteral("a/b/config.ini"));
    TqorSettings notCreated(deeper);
    EXPECT_FALSE(QDir(FDir.filePath(QStringLiteral("a"))).exists());
}

TEST_F(SettingsStoreTest, RefusedWriteRaisesAndLeavesTheOldFile)
{
    // A file where the folder should be refuses the write even for root.
    WriteFile(FDir.filePath(QStringLiteral("blocker")), "x");
    const QString blocked = FDir.filePath(QStringLiteral("blocker/config.ini"));
    TqorSettings s(blocked);
    try {
        s.WriteString(QStringLiteral("k"), QStringLiteral("v"));
        FAIL() << "no error";
    } catch (const EqorSettingsError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1").arg(blocked));
    }

    // An existing file survives a write that cannot complete (its folder turned into a file).
    WriteFile(Path(), "[main]\nk=old\n");
    TqorSettings t(Path());
    QFile::rename(FDir.path(), FDir.path() + QStringLiteral(".moved"));
    WriteFile(FDir.path(), "not a folder");
    EXPECT_THROW(t.WriteString(QStringLiteral("k"), QStringLiteral("new")), EqorSettingsError);
    QFile::remove(FDir.path());
    QFile::rename(FDir.path() + QStringLiteral(".moved"), FDir.path());
    EXPECT_EQ(ReadFile(Path()), QByteArray("[main]\nk=old\n"));
}

#ifdef Q_OS_UNIX
// A real write fault: the write runs in a child whose files may not grow past a limit (EFBIG,
// as a full disk gives ENOSPC), so this works without root and without a small file system.
TEST_F(SettingsStoreTest, WriteCutShortByTheFileSizeLimitRaisesAndKeepsTheOldFileByteForByte)
{
    const QByteArray old = "[main]\nk=old\nkeep=\xc3\x9c" "berweisung\n";
    const QString value(300, QLatin1Char('n'));
    struct Case { const char *name; rlim_t limit; bool written; };
    const Case cases[] = {
        {"nothing fits", 0, false},
        {"cut in the middle", 64, false},
        {"room enough", RLIM_INFINITY, true},
    };
    for (const Case &c : cases) {
        WriteFile(Path(), old);
        QProcess child;
        const rlim_t limit = c.limit;
        child.setChildProcessModifier([limit] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit bound{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &bound);
        });
        child.start(QStringLiteral(SETTINGS_WRITE_HELPER), {Path(), QStringLiteral("k"), value});
        ASSERT_TRUE(child.waitForFinished(30000)) << c.name;
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << c.name;
        if (c.written) {
            EXPECT_EQ(child.exitCode(), 0) << c.name << child.readAllStandardError().toStdString();
            EXPECT_EQ(ReadFile(Path()).toStdString(), ("[main]\nk=" + value.toLatin1() + "\nkeep=\xc3\x9c" "berweisung\n").toStdString());
        } else {
            EXPECT_EQ(child.exitCode(), 1) << c.name;
            EXPECT_EQ(QString::fromLocal8Bit(child.readAllStandardError()),
                      QStringLiteral("Unable to write to %1").arg(Path())) << c.name;
            EXPECT_EQ(ReadFile(Path()).toStdString(), old.toStdString()) << c.name;
        }
        EXPECT_EQ(QDir(FDir.path()).entryList(QDir::Files), QStringList{QStringLiteral("s.ini")})
            << c.name << ": no temporary file left behind";
    }
}
#endif

namespace {
QByteArray Utf16(const QString &text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        bytes.append(littleEndian ? low : high).append(littleEndian ? high : low);
    }
    return bytes;
}
} // namespace

// A load writes every key back with the value it read; a file written by an older Windows
// program or a Unicode editor must come out of that unchanged, and its values read right.
TEST_F(SettingsStoreTest, FileKeepsTheEncodingItCameIn)
{
    const QString path = QStringLiteral("C:\\Données\\tasks.db");
    const QString lines = QStringLiteral("[main]\r\ndb_file=") + path + QStringLiteral("\r\nfoo=Grüße\r\n");
    const QString added = QStringLiteral("theme=Grün\r\n");
    struct Case { const char *name; QByteArray before; QByteArray after; QString foo; };
    const Case cases[] = {
        {"Windows-1252", "[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\nfoo=\x80\x81\x9F\xFC\r\n",
         "[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\nfoo=\x80\x81\x9F\xFC\r\ntheme=Gr\xFCn\r\n",
         QStringLiteral("\u20AC\u0081\u0178ü")},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + lines.toUtf8(), "\xEF\xBB\xBF" + (lines + added).toUtf8(),
         QStringLiteral("Grüße")},
        {"UTF-8", lines.toUtf8(), (lines + added).toUtf8(), QStringLiteral("Grüße")},
        {"UTF-16 LE", Utf16(lines, true), Utf16(lines + added, true), QStringLiteral("Grüße")},
        {"UTF-16 BE", Utf16(lines, false), Utf16(lines + added, false), QStringLiteral("Grüße")},
    };
    for (const Case &c : cases) {
        WriteFile(Path(), c.before);
        TqorSettings s(Path());
        const QString read = s.ReadString(QStringLiteral("db_file"), QString());
        EXPECT_EQ(read, path) << c.name;
        EXPECT_EQ(s.ReadString(QStringLiteral("foo"), QString()), c.foo) << c.name;
        s.WriteStrings({{QStringLiteral("db_file"), read}, {QStringLiteral("theme"), QStringLiteral("Grün")}});
        EXPECT_EQ(ReadFile(Path()).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.name;
        EXPECT_EQ(s.ReadString(QStringLiteral("theme"), QString()), QStringLiteral("Grün")) << c.name;
    }
}

#ifdef Q_OS_UNIX
// Every byte against the system's own Windows-1252 table (iconv); the five bytes it leaves
// undefined keep their C1 code, so that they too come back as they were.
TEST_F(SettingsStoreTest, Windows1252IsExactInBothDirections)
{
    iconv_t cd = ::iconv_open("UTF-16LE", "CP1252");
    if (cd == iconv_t(-1))
        GTEST_SKIP() << "no CP1252 in iconv";
    QByteArray high;
    QString expected;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        char in = char(byte), out[4];
        char *inPtr = &in, *outPtr = out;
        size_t inLeft = 1, outLeft = sizeof out;
        high.append(in);
        if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
            expected.append(QChar(byte));
        else
            expected.append(QChar(char16_t(uchar(out[0]) | uchar(out[1]) << 8)));
    }
    ::iconv_close(cd);
    const QByteArray before = "[main]\nall=" + high + "\n";
    WriteFile(Path(), before);
    TqorSettings s(Path());
    EXPECT_EQ(s.ReadString(QStringLiteral("all"), QString()), expected);
    s.WriteStrings({{QStringLiteral("all"), expected}, {QStringLiteral("copy"), expected}});
    EXPECT_EQ(ReadFile(Path()).toHex(' ').toStdString(), (before + "copy=" + high + "\n").toHex(' ').toStdString());
}
#endif

// What Windows-1252 cannot hold is never written as "?": the file turns to UTF-8, every value
// keeps its text.
TEST_F(SettingsStoreTest, ValueOutsideWindows1252TurnsTheFileToUtf8)
{
    WriteFile(Path(), "[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\nfoo=\x80\r\n");
    TqorSettings s(Path());
    s.WriteString(QStringLiteral("theme"), QStringLiteral("Зелёный ✓"));
    EXPECT_EQ(ReadFile(Path()).toStdString(),
              "[main]\r\ndb_file=C:\\Donn\xC3\xA9" "es\\tasks.db\r\nfoo=\xE2\x82\xAC\r\ntheme="
              "\xD0\x97\xD0\xB5\xD0\xBB\xD1\x91\xD0\xBD\xD1\x8B\xD0\xB9 \xE2\x9C\x93\r\n");
    EXPECT_EQ(s.ReadString(QStringLiteral("db_file"), QString()), QStringLiteral("C:\\Données\\tasks.db"));
    EXPECT_EQ(s.ReadString(QStringLiteral("theme"), QString()), QStringLiteral("Зелёный ✓"));
}

#ifdef Q_OS_UNIX
// A FIFO blocks whoever opens it for reading, a device never ends: neither may hang the start.
TEST_F(SettingsStoreTest, PathThatIsNotARegularFileReadsDefaultsAndRefusesWrites)
{
    const QString fifo = FDir.filePath(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = FDir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkdir(folder));
    QStringList paths{fifo, folder};
    if (QFileInfo(QStringLiteral("/dev/zero")).exists())
        paths << QStringLiteral("/dev/zero");
    for (const QString &path : paths) {
        TqorSettings s(path);
        auto read = std::async(std::launch::async,
                               [&] { return s.ReadString(QStringLiteral("k"), QStringLiteral("default")); });
        if (read.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
            // A writer that closes at once gives the blocked reader its end of file.
            QFile writer(path);
            if (writer.open(QIODevice::WriteOnly))
                writer.close();
            read.wait();
            ADD_FAILURE() << path.toStdString() << ": the read did not end";
            continue;
        }
        EXPECT_EQ(read.get(), QStringLiteral("default")) << path.toStdString();
        try {
            s.WriteString(QStringLiteral("k"), QStringLiteral("v"));
            ADD_FAILURE() << path.toStdString() << ": no error";
        } catch (const EqorSettingsError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Unable to write to %1").arg(path));
        }
        EXPECT_FALSE(QFileInfo(path).isFile()) << path.toStdString() << ": replaced by a file";
    }
}

// A file that exists but cannot be read must not be rewritten from nothing.
TEST_F(SettingsStoreTest, UnreadableFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    WriteFile(Path(), "[main]\nk=old\nother=keep\n");
    QFile::setPermissions(Path(), QFile::WriteOwner);
    TqorSettings s(Path());
    EXPECT_EQ(s.ReadString(QStringLiteral("k"), QStringLiteral("default")), QStringLiteral("default"));
    EXPECT_THROW(s.WriteString(QStringLiteral("k"), QStringLiteral("new")), EqorSettingsError);
    QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadFile(Path()).toStdString(), "[main]\nk=old\nother=keep\n");
}
#endif

// Every editor ends lines with CR LF, LF or a lone CR (old Mac editors, some sync tools); each
// reads alike, and a rewrite keeps the file's own.
TEST_F(SettingsStoreTest, EveryKindOfLineEndIsReadAndKept)
{
    struct Case { const char *name; QByteArray before; QByteArray after; };
    const Case cases[] = {
        {"LF", "[main]\ndb_file=C:\\x.db\ntheme=Dark\n", "[main]\ndb_file=C:\\x.db\ntheme=Light\nnew=1\n"},
        {"CR LF", "[main]\r\ndb_file=C:\\x.db\r\ntheme=Dark\r\n", "[main]\r\ndb_file=C:\\x.db\r\ntheme=Light\r\nnew=1\r\n"},
        {"CR", "[main]\rdb_file=C:\\x.db\rtheme=Dark\r", "[main]\rdb_file=C:\\x.db\rtheme=Light\rnew=1\r"},
        {"CR without the last", "[main]\rdb_file=C:\\x.db\rtheme=Dark", "[main]\rdb_file=C:\\x.db\rtheme=Light\rnew=1\r"},
        // Each line keeps its own end; one without takes the end of the line before it.
        {"mixed", "[main]\r\ndb_file=C:\\x.db\rtheme=Dark\n\n[other]\rk=v", "[main]\r\ndb_file=C:\\x.db\rtheme=Light\nnew=1\n\n[other]\rk=v\r"},
        // A CR before an empty line that ends with LF would make the two one line.
        {"CR then LF", "[main]\rdb_file=C:\\x.db\rtheme=Dark\r\n\n", "[main]\rdb_file=C:\\x.db\rtheme=Light\r\nnew=1\r\n\n"},
        {"LF CR is two ends", "[main]\n\rdb_file=C:\\x.db\n\rtheme=Dark\n", "[main]\n\rdb_file=C:\\x.db\n\rtheme=Light\nnew=1\n"},
    };
    for (const Case &c : cases) {
        WriteFile(Path(), c.before);
        TqorSettings s(Path());
        EXPECT_EQ(s.ReadString(QStringLiteral("db_file"), QStringLiteral("default")), QStringLiteral("C:\\x.db")) << c.name;
        EXPECT_EQ(s.ReadString(QStringLiteral("theme"), QStringLiteral("default")), QStringLiteral("Dark")) << c.name;
        s.WriteStrings({{QStringLiteral("db_file"), QStringLiteral("C:\\x.db")},
                        {QStringLiteral("theme"), QStringLiteral("Light")},
                        {QStringLiteral("new"), QStringLiteral("1")}});
        EXPECT_EQ(ReadFile(Path()).toStdString(), c.after.toStdString()) << c.name;
    }
}

// Bytes that are not text of the file's encoding (a comment saved by an ANSI editor into a UTF-8
// file) read as Windows-1252, line by line, and a rewrite keeps them: the lines it does not write
// come back byte for byte, and a value that reads the same is not rewritten at all.
TEST_F(SettingsStoreTest, LinesNotWrittenKeepTheirBytes)
{
    const QByteArray lines = "; J\xF6rg\r\n[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\ntheme=Gr\xC3\xBCn\r\n"
                             "window_left=5\r\n";
    struct Case { const char *name; QByteArray before; QByteArray after; };
    const Case cases[] = {
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + lines, "\xEF\xBB\xBF" + QByteArray(lines).replace("window_left=5", "window_left=7")},
        {"UTF-8", lines, QByteArray(lines).replace("window_left=5", "window_left=7")},
        // Split in two-byte units; a lone surrogate in a comment stays as well.
        {"UTF-16 LE", Utf16(QStringLiteral("; J\xF6rg\r\n[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\ntheme=Grün\r\nwindow_left=5\r\n"), true).replace("J\0", 2, "\x00\xD8", 2),
         Utf16(QStringLiteral("; J\xF6rg\r\n[main]\r\ndb_file=C:\\Donn\xE9" "es\\tasks.db\r\ntheme=Grün\r\nwindow_left=7\r\n"), true).replace("J\0", 2, "\x00\xD8", 2)},
    };
    for (const Case &c : cases) {
        WriteFile(Path(), c.before);
        TqorSettings s(Path());
        const QString db = s.ReadString(QStringLiteral("db_file"), QString());
        EXPECT_EQ(db, QStringLiteral("C:\\Données\\tasks.db")) << c.name;
        EXPECT_EQ(s.ReadString(QStringLiteral("theme"), QString()), QStringLiteral("Grün")) << c.name;
        s.WriteStrings({{QStringLiteral("db_file"), db}, {QStringLiteral("theme"), QStringLiteral("Grün")},
                        {QStringLiteral("window_left"), QStringLiteral("7")}});
        EXPECT_EQ(ReadFile(Path()).toHex(' ').toStdString(), c.after.toHex(' ').toStdString()) << c.name;
        EXPECT_EQ(s.ReadString(QStringLiteral("db_file"), QString()), QStringLiteral("C:\\Données\\tasks.db")) << c.name;
    }
}

// A UTF-16 file that ends in half a unit: what is written after its last line must not be off
// by that byte, and the half unit reads as a replacement character, not as nothing.
TEST_F(SettingsStoreTest, Utf16FileCutInTheMiddleOfAUnitTakesAWrite)
{
    struct Case { QString before; QString after; };
    const Case cases[] = {
        {QStringLiteral("[main]\r\nk=v\r\n; note"), QStringLiteral("[main]\r\nk=v\r\n; note\uFFFD\r\nn=w\r\n")},
        // Alone on its line: the line stays, with the end of the line before it.
        {QStringLiteral("[main]\nk=v\n; note\r"), QStringLiteral("[main]\nk=v\n; note\r\uFFFD\rn=w\r")},
    };
    for (const Case &c : cases) {
        for (const bool little : {true, false}) {
            WriteFile(Path(), Utf16(c.before, little) + "\x41");
            TqorSettings s(Path());
            s.WriteString(QStringLiteral("n"), QStringLiteral("w"));
            EXPECT_EQ(ReadFile(Path()).toHex(' ').toStdString(), Utf16(c.after, little).toHex(' ').toStdString())
                << c.before.toStdString() << little;
            EXPECT_EQ(s.ReadString(QStringLiteral("n"), QString()), QStringLiteral("w")) << little;
            EXPECT_EQ(s.ReadString(QStringLiteral("k"), QString()), QStringLiteral("v")) << little;
        }
    }
}

// A lookup does not read the whole file again while the file shows no change, so every change
// must show: one made in the same moment as the read, and one that keeps the size and the
// modification time (an editor that puts the time back, a copy with its times kept), in place or
// by rename.
TEST_F(SettingsStoreTest, EveryChangeOfTheFileIsSeenByTheNextRead)
{
    const QByteArray before = "[other]\nk=0\n[main]\nk=1\n", after = "[other]\nk=0\n[main]\nk=2\n";
    const auto rewrite = [&](const QString &path, bool rename, const QDateTime &modified) {
        if (rename) {
            WriteFile(path + QStringLiteral(".new"), after);
            ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_EQ(file.write(after), after.size());
        }
        if (modified.isValid()) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
        ASSERT_EQ(QFileInfo(path).size(), before.size());
    };
    // Within one step of the file system's clock even the change time stays: tried a few times,
    // as the steps fall.
    for (int round = 0; round < 20; ++round) {
        WriteFile(Path(), before);
        TqorSettings store(Path());
        EXPECT_EQ(store.ReadInteger(QStringLiteral("k"), -1), 1);
        rewrite(Path(), false, QFileInfo(Path()).lastModified());
        EXPECT_EQ(store.ReadInteger(QStringLiteral("k"), -1), 2) << "in the same moment, round " << round;
    }

    struct Case
    {
        const char *name;
        bool rename; // replaced by another file, else rewritten in place
    };
    const Case cases[] = {{"in place, its time put back", false}, {"by rename, its time put back", true}};
    std::vector<std::unique_ptr<TqorSettings>> stores;
    for (const Case &c : cases) {
        const QString path = FDir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".ini"));
        WriteFile(path, before);
        stores.push_back(std::make_unique<TqorSettings>(path));
    }
    // Past any clock step of the file system: a read now trusts what it read while the file shows no change.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        TqorSettings &store = *stores[i];
        EXPECT_EQ(store.ReadInteger(QStringLiteral("k"), -1), 1) << c.name;
        rewrite(store.FileName(), c.rename, QFileInfo(store.FileName()).lastModified());
        EXPECT_EQ(store.ReadInteger(QStringLiteral("k"), -1), 2) << c.name;
        EXPECT_EQ(store.Read(QStringLiteral("OTHER")).ReadInteger(QStringLiteral("k"), -1), 0) << c.name;
    }
}
