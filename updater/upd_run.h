#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class TqorCommandServer;
class TqorDailyPing;
class TqorUpdateCheck;

inline constexpr int UPD_PAUSE_MS = 2000;
// How long after the pause the program to update may take to end before the update is refused.
inline constexpr int UPD_END_WAIT_MS = 10000;
// A package larger than this is no package of ours; the download stops there.
inline constexpr qint64 UPD_MAX_PACKAGE_BYTES = qint64(1) << 30;

// The one update run of the updater, apart from its window: each step reports through the log
// callback. It keeps the window alive while it waits (channel, service, download, pauses) by
// running the event loop, so the log paints as it grows.
class TupdRun : public QObject
{
    Q_OBJECT
public:
    using TLogger = std::function<void(const QString &aMessage)>;

    // aPauseMs is the wait after "terminating" and after "unpacking"; only tests shorten it.
    TupdRun(const QString &aAppId, TLogger aLog, int aPauseMs = UPD_PAUSE_MS);
    ~TupdRun() override;

    // Returns when the run has ended, by "done" or by one of its failure lines. Errors outside
    // those (the package cannot be written) are thrown as EqorError with their own text.
    void run();

private:
    void ProcessMessages();
    void Pause(int aMs);
    // True once no server of the program to update listens any more.
    bool ProgramEnded();
    template <typename T>
    T OffThread(const std::function<T()> &aWork);
    // Starts an asynchronous call with the callback it is to answer and waits for that answer.
    template <typename T>
    T Await(const std::function<void(std::function<void(const T &)>)> &aStart);
    // The HTTP result code of the GET and its body; 500 when no response arrived.
    int Download(const QString &aUrl, QByteArray &aBody);
    void WritePackage(const QByteArray &aBody);

    QString FAppId;
    TLogger FLog;
    int FPauseMs;
    // The updater's own channel under "qor_updater", its update check and daily notification;
    // they stay while the window does.
    std::unique_ptr<TqorCommandServer> FChannel;
    std::unique_ptr<TqorUpdateCheck> FCheck;
    std::unique_ptr<TqorDailyPing> FPing;
    QString FPackageFile;
    bool FPackageStarted = false;
};

// Runs the event loop for at least aMs: the pauses of the run are lower bounds, which a coarse
// timer (up to 5 % early) would not keep. False when the application left its loops meanwhile.
bool WaitAtLeast(int aMs);
