#include "qor_utils.h"
#include "qor_version.h"
#include "tasks_form_main.h"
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
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "vrila: %s\n", qPrintable(parser.errorText()));
        return 1;
    }
    if (parser.isSet(version)) {
        std::printf("vrila %s\n", qPrintable(GetAppVersion()));
        return 0;
    }
    if (parser.isSet(help)) {
        std::printf("%s", qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("vrila"))));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "vrila: Unknown argument '%s'.\n", qPrintable(parser.positionalArguments().first()));
        return 1;
    }

    QApplication app(argc, argv);
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/vrila.svg")));
    SwitchTheme(QStringLiteral("Turquoise Gray"));
    TfrmTaskList window;
    window.show();
    return app.exec();
}
