#pragma once

#include "qor_utils.h"

#include <QString>
#include <functional>

class EqorError;

// The program log: a text file a user can send us when something went wrong.
class TtasksLog
{
public:
    TtasksLog(const QString &fileName, quint8 level) : FileName(fileName), Level(level) {}

    QString FileName;
    quint8 Level = 4;
    std::function<void(TtasksLog *, const QString &)> OnLog;

    void Log(const QString &text);
    void LogException(const QString &className, const QString &message);
    void LogException(const EqorError &error);
};

TtasksLog *getLog();                                   // none when no log is set up
TtasksLog *setupLog(const QString &fileName, quint8 level = 4);
void freeLog();
