#include "qor_utils.h"

#include <QCoreApplication>
#include <cstdio>

// The updater grows its window and its update run in later steps; for now it knows its version.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("updater"));
    if (app.arguments().contains(QStringLiteral("--version"))) {
        std::printf("updater %s\n", qPrintable(GetAppVersion()));
        return 0;
    }
    return 0;
}
