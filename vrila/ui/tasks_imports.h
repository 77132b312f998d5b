#pragma once

#include "tasks_transfer.h"

class ItasksWriteRecorder;
class QWidget;

// Asks for the file, reads it whole and stores its tasks (a copy of the database first, one undo
// step through `recorder`), then tells how many were added and updated. A file that cannot be read
// as the format is named with its line in an error box, and nothing is stored. False when nothing
// was stored (cancelled or refused); what the database refuses raises.
bool ImportTasksFromFile(QWidget *parent, TtasksFileFormat format, ItasksWriteRecorder *recorder);

// What the box after an import says.
QString ImportedText(const TtasksImportOutcome &outcome);
