#include "test_support.h"

#include <QProcess>

namespace {
struct ProgramRun
{
    int exitCode;
    QString out, err;
};

ProgramRun RunVrila(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY")); // answering these needs no window system
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VRILA_EXE), arguments);
    EXPECT_TRUE(process.waitForFinished(20000));
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}
} // namespace

TEST(Program, VersionHelpAndUnknownArguments)
{
    const ProgramRun version = RunVrila({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("vrila " VRILA_PROJECT_VERSION));

    const ProgramRun help = RunVrila({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage: vrila"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));

    for (const QString &unknown : {QStringLiteral("--frobnicate"), QStringLiteral("stray")}) {
        const ProgramRun run = RunVrila({unknown});
        EXPECT_NE(run.exitCode, 0) << unknown.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("nknown"))) << run.err.toStdString();
    }
}
