#pragma once

#include "tasks_transfer.h"

#include <QString>
#include <QStringList>

struct TtasksReportLayout;
class QWidget;

enum class TtasksChecklistFormat { Pdf, Html };

// Asks for the export's options, then for the file (an existing one is replaced), then writes it
// whole. False when the user cancelled; a write that fails raises.
bool ExportChecklist(QWidget *parent, const TtasksReportLayout &layout, TtasksChecklistFormat format);
bool ExportDatabaseToCSV(QWidget *parent);
// The tasks of `ids` (every task when it is empty) as an iCalendar or todo.txt file.
bool ExportTasksToFile(QWidget *parent, TtasksFileFormat format, const QStringList &ids);

// The name as typed, with ".suffix" added when it has no extension of its own.
QString WithDefaultSuffix(const QString &fileName, const QString &suffix);
// Where the export dialogs open: the folder of the last export (kept in section "exports" of the
// settings file, written only when it changes), else the Documents folder of home.
QString ExportStartFolder();
