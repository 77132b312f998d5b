/*
 * Keeps one program-wide log in a unique pointer: setupLog replaces any earlier one, and getLog
 * gives null before setup or after freeLog. Each Log call appends one time-stamped line to the
 * file and then passes that same line to OnLog.
 */
#include "tasks_log.h"

#include "qor_clock.h"
#include "qor_errors.h"
#include "tasks_dates.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>
#include <memory>

namespace {
std::unique_ptr<TtasksLog> logObject;
}

void TtasksLog::Log(const QString &text)
{
    const QString line = QStringLiteral("[%1] %2").arg(LocalDateTimeText(qor::Now()), text);
    QFile file(FileName);
    // The file is opened anew for each line; when it cannot be opened the line is still handed to
    // OnLog.
    if (file.open(QIODevice::Append | QIODevice::Text)) {
        file.write(line.toUtf8());
        file.write("\n");
    }
    if (OnLog)
        OnLog(this, line);
}

void TtasksLog::LogException(const QString &className, const QString &message)
{
    if (Level > 4)
        return;
    Log(QStringLiteral("(X) %1: %2").arg(className, message));
}

void TtasksLog::LogException(const EqorError &error)
{
    LogException(error.ClassName(), error.Message());
}

TtasksLog *getLog()
{
    return logObject.get();
}

TtasksLog *setupLog(const QString &fileName, quint8 level)
{
    logObject = std::make_unique<TtasksLog>(fileName, level);
    return logObject.get();
}

void freeLog()
{
    logObject.reset();
}
