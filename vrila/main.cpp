#include "qor_platform.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_cli_channel.h"
#include "tasks_cli_sync.h"
#include "tasks_db.h"
#include "qor_version.h"
#include "tasks_form_main.h"
#include "tasks_log.h"
#include "tasks_quick.h"
#include "tasks_settings.h"
#include "tasks_themes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

namespace {

// The units' single objects go while Qt's registries (SQL connections above all) still exist.
void FreeUnits()
{
    freeBackups(); // a copy still running stops; its temporary file goes
    freeDB();
    freeLog();
    freeSettings();
}

void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("vrila"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vrila"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QOR_VERSION_TEXT));

    // Answer --help and --version before any window system is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // A command word first: the command line, run by the program that runs or here.
    const TtasksCliParsed cli = ParseCliArguments(arguments.mid(1));
    if (!cli.Error.isEmpty()) {
        Print(stderr, QStringLiteral("vrila: %1\nTry 'vrila %2 --help'.\n").arg(cli.Error, arguments.value(1)));
        return CliUsage;
    }
    if (cli.Command && cli.Command->Kind == TtasksCliKind::Help) {
        Print(stdout, CliCommandHelpText(cli.Command->HelpFor));
        return CliDone;
    }
    if (cli.Command && cli.Command->Kind == TtasksCliKind::Quick) {
        QApplication app(argc, argv);
        app.setWindowIcon(QIcon(QStringLiteral(":/icons/vrila.svg")));
        const int status = RunQuickTask();
        FreeUnits();
        return status;
    }
    if (cli.Command) {
        QCoreApplication app(argc, argv);
        const TtasksCliResult result = cli.Command->Kind == TtasksCliKind::Sync ? RunSyncCommand(*cli.Command)
                                                                                 : RunCliFromHere(arguments.mid(1));
        Print(stdout, result.Out);
        Print(stderr, result.Err);
        FreeUnits();
        return result.Status;
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(ApplicationTitle());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption helpAll(QStringLiteral("help-all")); // listed by the help itself
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "vrila: %s\n", qPrintable(parser.errorText()));
        return CliUsage;
    }
    if (parser.isSet(version)) {
        std::printf("vrila %s\n", qPrintable(GetAppVersion()));
        return 0;
    }
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        std::printf("%s", qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("vrila"))));
        std::printf("\n%s", qPrintable(CliHelpText()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vrila: Unknown argument '%s'.\n", qPrintable(parser.positionalArguments().first()));
        return CliUsage;
    }

    QApplication app(argc, argv);
    // One program per user, before anything of the start-up: the instance lock, else the window of
    // the one that holds it shows, and this one ends.
    const TtasksStart start = StartOrHandOver();
    if (!start.RunHere) {
        Print(stderr, start.Err);
        return start.Status;
    }
    // The window hides to the tray and dialogs come and go: only "Exit" and its kin end the program.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/vrila.svg")));
    SwitchTheme(tasks::DefaultTheme, false);
    int result = 0;
    // Before the window exists, so that no moment of the start-up can be cut short by the signal.
    qor::platform::OnTerminationRequest(&TfrmTaskList::Terminate);
    {
        TfrmTaskList window;
        // Qt ends the program with exit() when the display goes away: what an end by request
        // keeps is kept, and the units go before Qt's registries do.
        qor::platform::OnAbruptExit([&window] {
            window.KeepAtAbruptEnd();
            FreeUnits();
        });
        // A request to end that came while a box of the start-up waited has closed that box only.
        if (!qor::platform::TerminationRequested()) {
            window.show();
            result = app.exec();
        }
        qor::platform::OnAbruptExit({});
    }
    FreeUnits();
    return result;
}
