#pragma once

struct TtasksReportLayout;
class QWidget;

enum class TtasksChecklistFormat { Pdf, Html };

// Asks for the export's options, then for the file (an existing one is replaced), then writes it
// whole. False when the user cancelled; a write that fails raises.
bool ExportChecklist(QWidget *parent, const TtasksReportLayout &layout, TtasksChecklistFormat format);
bool ExportDatabaseToCSV(QWidget *parent);
