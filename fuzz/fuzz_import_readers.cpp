// The readers of imported files take any bytes a user may pick. The first byte chooses the reader
// (its value modulo 3: the program's own CSV, iCalendar, todo.txt), the rest is the file. Checks:
// - a file is refused with EtasksFormatError alone, at a line the file has (1 for an empty one);
// - a file read gives its tasks in file order, each at a line the file has;
// - iCalendar: each task's line is its BEGIN:VTODO; CSV: ids are there and each once;
// - todo.txt: every task has text, and no word of it is a tag or a due date.
#include "tasks_ical.h"
#include "tasks_todotxt.h"
#include "tasks_transfer.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void Fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_import_readers: %s %s\n", what, detail.toUtf8().constData());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto format = static_cast<TtasksFileFormat>(data[0] % 3);
    const QByteArray file(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const int lines = int(file.count('\n')) + 1;
    const QList<QByteArray> fileLines = file.split('\n');
    std::vector<TtasksImportTask> tasks;
    try {
        tasks = ReadImport(format, file);
    } catch (const EtasksFormatError &error) {
        if (error.Line() < 1 || error.Line() > lines)
            Fail("refused at a line the file does not have:", error.Message());
        return 0;
    } catch (...) {
        Fail("refused with another error");
    }
    int last = 0;
    QSet<QString> ids;
    for (const TtasksImportTask &task : tasks) {
        if (task.Line < 1 || task.Line > lines || task.Line <= last)
            Fail("a task out of the file's order or lines", QString::number(task.Line));
        last = task.Line;
        switch (format) {
        case TtasksFileFormat::Icalendar:
            if (!fileLines[task.Line - 1].trimmed().toUpper().startsWith("BEGIN:VTODO"))
                Fail("a to-do's line is not its BEGIN:VTODO", QString::number(task.Line));
            break;
        case TtasksFileFormat::Csv:
            if (task.Id.isEmpty() || ids.contains(task.Id))
                Fail("a CSV task without an id of its own", task.Id);
            ids.insert(task.Id);
            break;
        case TtasksFileFormat::TodoTxt:
            if (task.Summary.isEmpty())
                Fail("a todo.txt task without text");
            for (const QString &word : task.Summary.split(QLatin1Char(' ')))
                if (((word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('@'))) && word.size() > 1) ||
                    word.startsWith(QLatin1String("due:"), Qt::CaseInsensitive))
                    Fail("a tag or due date left in the text", task.Summary);
            break;
        }
    }
    return 0;
}
