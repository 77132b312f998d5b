#include "upd_window.h"
#include "qor_params.h"
#include "qor_utils.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--version") == 0) {
            std::printf("updater %s\n", qPrintable(GetAppVersion()));
            return 0;
        }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("updater"));
    QApplication::setApplicationDisplayName(QStringLiteral("QOR Updater"));
    // The window owns the run, and with it the channel's threads: they go before the application object.
    TfrmMain window(ParamValue(QStringLiteral("appid")));
    window.show();
    return app.exec();
}
