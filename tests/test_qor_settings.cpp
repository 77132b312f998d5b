#include "qor_settings.h"
#include "test_support.h"

#include <QDir>
#include <QFile>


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

    EXPECT_EQ(s.ReadString(QStringLiteral("quoted"), QString()), QStringLiteral("  spaced  "));
    EXPECT_EQ(s.ReadString(QStringLiteral("single"), QString()), QStringLiteral("x"));
    EXPECT_EQ(s.ReadString(QStringLiteral("half"), QString()), QStringLiteral("\"open"));
    EXPECT_EQ(s.ReadString(QStringLiteral("long"), QString()).size(), 2047);
    EXPECT_EQ(s.ReadString(QStringLiteral("uni"), QString()), QStringLiteral("Überweisung – ✓"));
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
