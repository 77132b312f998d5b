#pragma once

#include <QByteArray>
#include <QUrl>

inline constexpr int UPD_NO_RESPONSE = 500;

struct TupdDownloadOptions
{
    QByteArray userAgent;
    qint64 maxBody = 0;   // a larger body ends the download as no response
    int silenceMs = 0;    // no byte for this long ends it too
};

// One GET of aUrl (http or https) over a connection of its own, running the event loop while
// it waits. The request is written once and never sent again, whatever the connection does,
// and a redirection is not followed. Returns the HTTP result code, with the whole body in aBody
// for 200; UPD_NO_RESPONSE when no complete response arrived. aLeft is set when the
// application left its event loops meanwhile (the result is then UPD_NO_RESPONSE).
int DownloadOnce(const QUrl &aUrl, const TupdDownloadOptions &aOptions, QByteArray &aBody, bool &aLeft);
