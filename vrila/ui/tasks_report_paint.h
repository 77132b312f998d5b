#pragma once

// Draws a laid-out checklist with QPainter: printer, preview and PDF alike. Qt Gui only.

#include "tasks_report_layout.h"

class QIODevice;
class QPainter;
class QPagedPaintDevice;

// One page; dotsPerMm is the device's resolution, the origin the paper's top-left corner.
void PaintReportPage(QPainter &painter, const TtasksReportPage &page, double dotsPerMm);

// Every page, a new device page each. The device is set to the layout's paper without margins
// (a printer must be in full-page mode for that). False when the painter could not start.
bool PaintChecklist(const TtasksReportLayout &layout, QPagedPaintDevice &device);

extern const char *const ChecklistProgramName; // author and creator of the files: "Vrila"

// The PDF is written whole or not at all; EqorFileError / EqorWriteError otherwise.
void WriteChecklistPDF(const TtasksReportLayout &layout, const QString &fileName);
void WriteChecklistPDF(const TtasksReportLayout &layout, QIODevice &out);
