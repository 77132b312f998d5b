#pragma once

class QWidget;
class TqorServices;

// "Check Now!": asks the update service through the program's services object, with the boxes
// of the check shown through the program's dialog seam. Says so when no update server is set up.
void CheckForUpdatesNow(QWidget *parent);
// The same with a services object of the caller's (none: no update server).
void CheckForUpdatesNow(QWidget *parent, TqorServices *services);
