#pragma once

class QWidget;
class TqorUpdateCheck;

// "Check Now!": asks the update service through the program's services object, with the boxes
// of the check shown through the program's dialog seam. Says so when no update server is set up.
// Returns at once; until the answer is in, parent's window takes no input and the cursor shows
// that the program is busy.
void CheckForUpdatesNow(QWidget *parent);
// The same with an update check of the caller's (none: no update server).
void CheckForUpdatesNow(QWidget *parent, TqorUpdateCheck *check);
// A Vrila installed from a distribution's package is updated by the package manager: the check
// only says so, asks no service and never starts the updater.
void CheckForUpdatesNow(QWidget *parent, TqorUpdateCheck *check, bool fromPackage);
// Whether this build is the one of a distribution's package.
bool InstalledFromPackage();
