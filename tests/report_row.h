#pragma once

#include "tasks_report_rows.h"

// A checklist row as the report's data source hands it over.
inline TtasksReportRow ReportRow(const QString &title, bool done = false, const QString &due = QStringLiteral("unplanned"),
                                 const QString &note = QString(), const QString &tags = QString())
{
    TtasksReportRow row;
    row.title = title;
    row.done = done;
    row.duedatetime = due;
    row.description = note;
    row.tags = tags;
    return row;
}
