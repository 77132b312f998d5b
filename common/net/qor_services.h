#pragma once

#include "qor_commands.h"
#include "qor_daily_ping.h"
#include "qor_update_check.h"

#include <QString>

// What a running main program holds under its application id: the command channel it answers
// on, the update check and the daily run notification.
class TqorServices
{
public:
    // aConfigFolder is where update.ini is looked for; empty means beside the programs.
    TqorServices(const QString &aappid, const QString &aappversion, const QString &aConfigFolder = QString());

    // Declared in this order, so that the timer goes first and the channel last.
    TqorCommandServer channel;
    TqorUpdateCheck updateCheck;
    TqorDailyPing ping;
};

// The one services object of the process; a second create does nothing.
void createServices(const QString &aappid, const QString &aappversion);
TqorServices *getServices();
void freeServices();
