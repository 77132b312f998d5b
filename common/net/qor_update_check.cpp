/*
 * Asks the update service whether a newer program version exists and, when the user agrees, starts
 * the updater beside the program. callCheckForUpdates sends the query through GetQOR, or reports
 * susNoUpdateServer from the event loop when no host is configured. The reply text is parsed by
 * ReadUpdateAnswer, which uses SplitUpdateAnswer. callCheckForUpdatesWithDialogs passes the answer
 * to ReportWithDialogs, which shows one box and, on Yes, gives callApplicationUpdate to the
 * dialogs' BeforeUpdate.
 */
#include "qor_update_check.h"

#include "qor_utils.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace {

#ifdef Q_OS_WIN
const QString UpdaterFileName = QStringLiteral("updater.exe");
#else
const QString UpdaterFileName = QStringLiteral("updater");
#endif

} // namespace

QStringList SplitUpdateAnswer(const QString &aAnswer)
{
    const QChar delimiter = QLatin1Char(';');
    const QChar quote = QLatin1Char('"');
    const qsizetype end = aAnswer.size();
    auto blank = [&](qsizetype at) { return at < end && aAnswer.at(at).unicode() <= 32; };
    QStringList items;
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < end) {
        QString item;
        if (aAnswer.at(p) == quote) {
            // Two quotes in a row inside a quoted item stand for one.
            ++p;
            while (p < end) {
                if (aAnswer.at(p) == quote) {
                    if (p + 1 < end && aAnswer.at(p + 1) == quote) {
                        item += quote;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += aAnswer.at(p++);
            }
        } else {
            const qsizetype start = p;
            // An unquoted item stops at the first blank or control character (code 32 or below) or
            // at ";". So `;;` yields an empty item between the two delimiters.
            while (p < end && aAnswer.at(p).unicode() > 32 && aAnswer.at(p) != delimiter)
                ++p;
            item = aAnswer.mid(start, p - start);
        }
        items << item;
        while (blank(p))
            ++p;
        if (p < end && aAnswer.at(p) == delimiter) {
            // Only a ";" that is the very last character adds a trailing empty item, since the
            // outer loop ends there. A ";" followed by blanks adds nothing.
            if (p + 1 == end)
                items << QString();
            do
                ++p;
            while (blank(p));
        }
    }
    return items;
}

TqorUpdateAnswer ReadUpdateAnswer(const QString &aAnswer, const QString &aAskedVersion)
{
    TqorUpdateAnswer answer;
    const QStringList items = SplitUpdateAnswer(aAnswer);
    if (items.isEmpty())
        return answer;
    // An empty answer keeps susNothing. Any first item other than OK means susCannotConnect.
    if (items.at(0) != QLatin1String("OK")) {
        answer.state = susCannotConnect;
        return answer;
    }
    if (items.size() < 3)
        return answer;
    answer.state = IsNewerVersion(aAskedVersion, items.at(1)) ? susNewVersion : susNoNewVersion;
    answer.url = items.at(2);
    answer.version = items.at(1);
    return answer;
}

TqorUpdateCheck::TqorUpdateCheck(const QString &aappid, const QString &aappversion, const QString &aConfigFolder)
    : appid(aappid), appversion(aappversion), FUpdateHost(::UpdateHost(aConfigFolder))
{
}

void TqorUpdateCheck::callCheckForUpdates(const QString &aappid, const QString &aappversion, TDone aDone)
{
    // Without a host nothing may go over the network, not even to a default.
    if (FUpdateHost.isEmpty()) {
        // Queued with this as context, so aDone is never called before callCheckForUpdates
        // returns, and it is dropped if this object is destroyed first.
        QTimer::singleShot(0, this, [aDone] {
            TqorUpdateAnswer answer;
            answer.state = susNoUpdateServer;
            aDone(answer);
        });
        return;
    }
    // The effective version is captured, so the answer is compared against the same version that
    // was sent.
    const QString asked = aappversion.isEmpty() ? appversion : aappversion;
    GetQOR(DefaultQORAddress(FUpdateHost), nullptr, FCallLimits)
        ->qor_application_getupdate(aappid.isEmpty() ? appid : aappid, asked, this,
                                    [aDone, asked](const TqorSoapResult &result) {
                                        if (result.ok) {
                                            aDone(ReadUpdateAnswer(result.value, asked));
                                            return;
                                        }
                                        TqorUpdateAnswer answer;
                                        // A failed query leaves state at susNothing.
                                        // ReportWithDialogs checks failed before it looks at
                                        // state.
                                        answer.failed = true;
                                        answer.error = result.error;
                                        aDone(answer);
                                    });
}

void TqorUpdateCheck::callCheckForUpdatesWithDialogs(std::shared_ptr<IqorUpdateDialogs> aDialogs,
                                                     std::function<void(bool aUpdate)> aDone)
{
    // The lambda holds its own copy of the shared pointer, which keeps the dialogs alive until the
    // answer arrives.
    callCheckForUpdates(QString(), QString(), [this, aDialogs, aDone](const TqorUpdateAnswer &answer) {
        const bool update = ReportWithDialogs(answer, *aDialogs);
        if (aDone)
            aDone(update);
    });
}

bool TqorUpdateCheck::ReportWithDialogs(const TqorUpdateAnswer &aAnswer, IqorUpdateDialogs &aDialogs)
{
    aDialogs.Answered();
    if (aAnswer.failed) {
        // What the standard error box of a handler would show: the error's own text.
        aDialogs.Error(aAnswer.error);
        return false;
    }
    bool update = false;
    switch (aAnswer.state) {
    case susNewVersion:
        update = aDialogs.Confirm(
            QStringLiteral("New version available, update from %1 => %2").arg(appversion, aAnswer.version));
        break;
    case susNoNewVersion:
        aDialogs.Information(QStringLiteral("Application is up to date!"));
        break;
    case susCannotConnect:
        aDialogs.Error(QStringLiteral("Error connecting update servers! Please try again later!"));
        break;
    case susNothing:
        aDialogs.Error(QStringLiteral("Unexpected error!"));
        break;
    case susNoUpdateServer:
        aDialogs.Information(QStringLiteral("No update server is configured."));
        break;
    }
    if (update)
        aDialogs.BeforeUpdate([check = QPointer<TqorUpdateCheck>(this)] {
            if (check)
                check->callApplicationUpdate();
        });
    return update;
}

bool TqorUpdateCheck::callApplicationUpdate()
{
    // The updater gets one argument, appid=<id>, using this object's appid.
    return RunElevated(nullptr, UpdaterPath(), QStringLiteral("appid=%1").arg(appid));
}

QString TqorUpdateCheck::UpdaterPath()
{
    return SiblingFile(QCoreApplication::applicationFilePath(), UpdaterFileName);
}
