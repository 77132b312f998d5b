/*
 * Keeps the process's single services object in a file-level pointer. The object is created on
 * request and released when the application is about to quit.
 */
#include "qor_services.h"

#include <QCoreApplication>
#include <memory>

namespace {

std::unique_ptr<TqorServices> services;

} // namespace

TqorServices::TqorServices(const QString &aappid, const QString &aappversion, const QString &aConfigFolder)
    : channel(aappid), updateCheck(aappid, aappversion, aConfigFolder), ping(aappid, aConfigFolder)
{
}

void createServices(const QString &aappid, const QString &aappversion)
{
    // A second call keeps the first object, with its appid and version.
    if (services)
        return;
    services = std::make_unique<TqorServices>(aappid, aappversion);
    // The channel's threads must be gone before the application object is.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &freeServices);
}

TqorServices *getServices()
{
    return services.get();
}

void freeServices()
{
    services.reset();
}
