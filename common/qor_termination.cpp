#include "qor_platform.h"

#include <QCoreApplication>
#include <atomic>

// The same on every platform; only how a system request arrives differs.
namespace qor::platform {
namespace {
std::atomic<bool> terminationRequested{false};
} // namespace

void RequestTermination()
{
    terminationRequested = true;
    // exit() rather than quit(): quit() first asks the windows to close, and one that hides may refuse.
    QCoreApplication::exit(0);
}

bool TerminationRequested()
{
    return terminationRequested;
}
} // namespace qor::platform
