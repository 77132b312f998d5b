#pragma once

// The laid-out checklist as one self-contained HTML file that looks like the printed page:
// fixed-width pages, boxes placed in millimetres, pictures as embedded PNG. Qt Gui only.

#include "tasks_report_layout.h"

QString ChecklistToHTML(const TtasksReportLayout &layout);
// Written whole or not at all, as UTF-8; EqorFileError / EqorWriteError otherwise.
void WriteChecklistHTML(const TtasksReportLayout &layout, const QString &fileName);
