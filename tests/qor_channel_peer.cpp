// A program that holds a services object and answers on the command channel until it is told
// to quit: the receiving side of the channel tests as a real process.
// Arguments: the server name, and a folder for update.ini (none there means no update host).
#include "qor_services.h"
#include "qor_utils.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    TqorServices services(args.at(1), GetAppVersion(), args.at(2));
    if (!services.IsChannelListening()) {
        std::printf("taken\n");
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready %s\n", qPrintable(GetAppVersion()));
    std::fflush(stdout);
    return app.exec();
}
