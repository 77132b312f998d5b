#pragma once

#include "qor_errors.h"

// A file that cannot be read as the format it claims to be: the line where reading stopped, counted
// from 1 as an editor counts them, and what is wrong there. Nothing of such a file is stored.
class EtasksFormatError : public EqorError
{
public:
    EtasksFormatError(int line, const QString &problem)
        : EqorError(QStringLiteral("Line %1: %2").arg(line).arg(problem), "EtasksFormatError"), FLine(line),
          FProblem(problem)
    {
    }
    int Line() const { return FLine; }
    QString Problem() const { return FProblem; }

private:
    int FLine;
    QString FProblem;
};
