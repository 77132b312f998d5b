#pragma once

// The benchmarks' one database generator, in the shape a list used for years takes: random ids,
// so finished tasks lie among the open ones in the key and in the file.

#include <QDate>
#include <QTemporaryDir>
#include <QString>
#include <QStringList>

namespace bench {
// The day the benchmarks' clock stands on (at noon).
inline const QDate Today(2026, 5, 4);
// The three tags every generated database holds.
extern const QStringList TagIds;

// A database file in the program's shape: `listed` open tasks (one in a hundred finished today)
// and `history` tasks finished on earlier days, drawn in random turn. Due times fall on whole
// quarters over three months around today (ties), a quarter of them unplanned; each task has 0 to 3
// of the three tags. `remindBefore` open tasks with a due time (drawn by id) carry reminder offsets:
// the due time and one or two of 5, 15, 30 minutes, an hour and a day before. The same arguments
// give the same file. An existing file is replaced.
void MakeDatabase(const QString &path, int listed, int history, int remindBefore = 0);

// A data folder of the benchmark's own as %APPDATA%, with fresh settings and database connection;
// with `listed` or `history`, the program's database file in it made by MakeDatabase.
struct DataFolder
{
    QTemporaryDir Temp;
    explicit DataFolder(int listed = 0, int history = 0);
    ~DataFolder();
    DataFolder(const DataFolder &) = delete;
    DataFolder &operator=(const DataFolder &) = delete;
};
} // namespace bench
