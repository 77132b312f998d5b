// Writes the benchmarks' database for figures taken from outside the program (whole_process.sh).
// Usage: bench_make_db <file> <listed> <history>
#include "bench_db.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool listedOk = false, historyOk = false;
    const int listed = arguments.value(2).toInt(&listedOk);
    const int history = arguments.value(3).toInt(&historyOk);
    if (arguments.size() != 4 || !listedOk || !historyOk || listed < 0 || history < 0) {
        std::fprintf(stderr, "usage: bench_make_db <file> <listed> <history>\n");
        return 2;
    }
    bench::MakeDatabase(arguments[1], listed, history);
    return 0;
}
