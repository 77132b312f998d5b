#pragma once

#include <QDateTime>

// The one clock of the program: every rule that depends on "now" asks here, so tests can
// stop time at the exact moments the rules are written for.
namespace qor {

QDateTime Now();                        // local date-time, whole seconds kept
void SetFixedNow(const QDateTime &now); // tests only; a null value returns to the system clock
void ClearFixedNow();

} // namespace qor
