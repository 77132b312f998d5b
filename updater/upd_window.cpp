/*
 * Builds the updater's fixed-size window, a read-only log above a Close button, and drives one
 * update run from it. The constructor creates a TupdRun whose log callback is logMessage, so each
 * step appears time-stamped both in the window and on standard output. The first show schedules
 * FormShow through a zero-delay timer, and FormShow calls run. While the run is going, the Close
 * button is disabled and close events are ignored. A failure thrown as EqorError is shown in a
 * message box only after the button is enabled again.
 */
#include "upd_window.h"

#include "qor_clock.h"
#include "qor_errors.h"
#include "qor_utils.h"
#include "upd_run.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

QString LogLine(const QDateTime &aWhen, const QString &aMessage)
{
    // The local date-time in brackets, a tab, then the message; logMessage passes the current time
    // from qor::Now.
    return QStringLiteral("[%1]\t%2").arg(LocalDateTimeText(aWhen), aMessage);
}

TfrmMain::TfrmMain(const QString &aAppId, int aPauseMs, QWidget *aParent)
    : QWidget(aParent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("QOR Updater"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);

    auto *pnlMain = new QWidget(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    memLog = new QPlainTextEdit(pnlMain);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->setReadOnly(true);
    memLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLog->setAccessibleName(QStringLiteral("Update log"));
    auto *mainLayout = new QVBoxLayout(pnlMain);
    mainLayout->setContentsMargins(3, 3, 3, 3);
    mainLayout->addWidget(memLog);

    auto *pnlButtons = new QWidget(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    pnlButtons->setFixedHeight(41);
    btnClose = new QPushButton(QStringLiteral("Close"), pnlButtons);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAccessibleName(QStringLiteral("Close"));
    btnClose->setFixedSize(121, 35);
    btnClose->setDefault(true);
    auto *buttonsLayout = new QHBoxLayout(pnlButtons);
    buttonsLayout->setContentsMargins(3, 3, 3, 3);
    buttonsLayout->addStretch();
    buttonsLayout->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlMain);
    layout->addWidget(pnlButtons);
    setFixedSize(489, 330);
    // Centres the fixed-size window on the usable area of its screen; when the widget has no
    // screen yet, the window stays where it was placed.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    // The callback captures this; FRun is a member owned through unique_ptr, so it is destroyed
    // with the window and the callback cannot outlive it.
    FRun = std::make_unique<TupdRun>(aAppId, [this](const QString &message) { logMessage(message); }, aPauseMs);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::logMessage(const QString &aMessage)
{
    const QString line = LogLine(qor::Now(), aMessage);
    memLog->appendPlainText(line);
    // Flushed at once so a terminal following the run sees each line as it is logged.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void TfrmMain::showEvent(QShowEvent *aEvent)
{
    QWidget::showEvent(aEvent);
    // FStarted lets only the first show start the run; showing the window again after a hide
    // starts no second run.
    if (!FStarted) {
        FStarted = true;
        // After the show, so the window is on screen before the run begins.
        QTimer::singleShot(0, this, &TfrmMain::FormShow);
    }
}

void TfrmMain::closeEvent(QCloseEvent *aEvent)
{
    // The run lives on this window; it cannot be left half-way from the close box either.
    if (FRunning)
        aEvent->ignore();
    else
        QWidget::closeEvent(aEvent);
}

void TfrmMain::FormShow()
{
    run();
}

void TfrmMain::run()
{
    FRunning = true;
    btnClose->setEnabled(false);
    QString failure;
    try {
        // Returns only when the update run has ended; TupdRun runs the event loop while it waits,
        // so the log repaints and close requests arrive, which closeEvent refuses while FRunning
        // is set.
        FRun->run();
    } catch (const EqorError &error) {
        failure = error.Message();
    }
    FRunning = false;
    btnClose->setEnabled(true);
    btnClose->setFocus();
    // Shown once the window can be closed again.
    if (!failure.isEmpty())
        QMessageBox::critical(this, windowTitle(), failure);
}

void TfrmMain::btnCloseClick()
{
    close();
}
