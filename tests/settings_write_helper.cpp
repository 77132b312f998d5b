// One settings write in a process of its own, so that a test can run it under limits (a file
// size limit) that must not hit the test itself. Exit status 0: written; 1: the write was
// refused, with the error text on stderr.
#include "qor_settings.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: settings_write_helper FILE KEY VALUE\n", stderr);
        return 2;
    }
    try {
        TqorSettings settings(QString::fromLocal8Bit(argv[1]));
        settings.WriteString(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const EqorError &e) {
        std::fputs(e.Message().toLocal8Bit().constData(), stderr);
        return 1;
    }
    return 0;
}
