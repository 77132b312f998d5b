// A program that answers on the command channel until it is told to quit: the receiving side of
// the channel tests as a real process.
// Argument: the server name.
#include "qor_commands.h"
#include "qor_utils.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    TqorCommandServer channel(args.at(1));
    if (!channel.IsChannelListening()) {
        std::printf("taken\n");
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready %s\n", qPrintable(GetAppVersion()));
    std::fflush(stdout);
    return app.exec();
}
