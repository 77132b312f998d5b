#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class TupdRun;

// The updater's one window: the log of the update run and a Close button.
class TfrmMain : public QWidget
{
    Q_OBJECT
public:
    // aAppId is the program to update; aPauseMs as for TupdRun (tests only shorten it).
    explicit TfrmMain(const QString &aAppId, int aPauseMs = 2000, QWidget *aParent = nullptr);
    ~TfrmMain() override;

    // Appends "[<short date> <long time>]\t<message>" to the log (and to standard output, so a
    // run started from a terminal can be followed there).
    void logMessage(const QString &aMessage);
    void run();

protected:
    void showEvent(QShowEvent *aEvent) override;
    void closeEvent(QCloseEvent *aEvent) override;

private:
    void FormShow();
    void btnCloseClick();

    QPlainTextEdit *memLog = nullptr;
    QPushButton *btnClose = nullptr;
    std::unique_ptr<TupdRun> FRun;
    bool FStarted = false;
    bool FRunning = false;
};

// The line logMessage writes for aMessage at aWhen.
QString LogLine(const class QDateTime &aWhen, const QString &aMessage);
