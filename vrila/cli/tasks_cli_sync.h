#pragma once

// `vrila sync`: one sync with the CalDAV server now, carried out by the running program when one
// runs, else here on the database the settings name. `vrila sync --account URL [--user NAME]`
// stores the account here: the settings file and the secret store are the same for both.

#include "tasks_cli.h"
#include "tasks_sync.h"

#include <QString>
#include <functional>
#include <optional>

// Asks for the password; none when it cannot be asked.
using TtasksPasswordAsker = std::function<std::optional<QString>(const QString &prompt)>;

TtasksCliResult RunSyncCommand(const TtasksCliCommand &command, const TtasksPasswordAsker &ask);
// The person at the terminal.
TtasksCliResult RunSyncCommand(const TtasksCliCommand &command);

// A line typed on the terminal without it being shown; none when stdin is no terminal.
std::optional<QString> AskPasswordOnTerminal(const QString &prompt);

