#include "qor_platform.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "qor_version.h"
#include "tasks_form_main.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_themes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("vrila"));
    QCoreApplication::setOrganizationName(QStringLiteral("Vrila"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QOR_VERSION_TEXT));

    // Answer --help and --version before any window system is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(ApplicationTitle());
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption helpAll(QStringLiteral("help-all")); // listed by the help itself
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "vrila: %s\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(version)) {
        std::printf("vrila %s\n", qPrintable(GetAppVersion()));
        return 0;
    }
    if (parser.isSet(help) || parser.isSet(helpAll)) {
        std::printf("%s", qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("vrila"))));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vrila: Unknown argument '%s'.\n", qPrintable(parser.positionalArguments().first()));
        return 1;
    }

    QApplication app(argc, argv);
    // The window hides to the tray and dialogs come and go: only "Exit" and its kin end the program.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/vrila.svg")));
    SwitchTheme(tasks::DefaultTheme);
    int result = 0;
    // Before the window exists, so that no moment of the start-up can be cut short by the signal.
    qor::platform::OnTerminationRequest(&TfrmTaskList::Terminate);
    {
        TfrmTaskList window;
        // A request to end that came while a box of the start-up waited has closed that box only.
        if (!qor::platform::TerminationRequested()) {
            window.show();
            result = app.exec();
        }
    }
    // The units' single objects go while Qt's registries (SQL connections above all) still exist.
    freeBackups(); // a copy still running stops; its temporary file goes
    freeDB();
    freeLog();
    freeSettings();
    return result;
}
