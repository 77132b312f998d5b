// The sync's page of the settings window, worked by keyboard and mouse against a private radicale,
// the password kept in a private gnome-keyring.
#include "radicale_server.h"
#include "secret_store.h"
#include "tasks_form_settings.h"
#include "tasks_sync_account.h"
#include "tasks_sync_caldav.h"
#include "tasks_sync_page.h"
#include "test_support_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <functional>

using namespace tasks::sync;

namespace {

// Drives the settings window's Sync page by real clicks and keystrokes against a private radicale
// and a private gnome-keyring, then checks what reached config.ini, the server and the secret
// store. Every test goes through RunSyncPage, which opens the settings window, clicks its
// "Sync..." button and hands the dialog that opens to a lambda; that lambda must close the page. A
// test can also set an open hook that reaches the page as it opens; TearDown clears it. Tests that
// need the keyring or radicale skip when either is missing.
const QString Password = QStringLiteral("Quince-4-bay");

// The fixture's helpers work on one page at a time and find its controls by object name, so a
// renamed control fails the test rather than being passed over.
class SyncPageTest : public UiTest
{
protected:
    // The store's bus becomes this program's before anything of it reaches for a session bus.
    static void SetUpTestSuite() { PrivateSecretStore::Shared(); }
    // The hooks tests set capture their locals by reference, so clearing the hook here keeps a
    // later test's page from calling into a finished test's frame.
    void TearDown() override
    {
        TfrmSyncPage::SetOpenHook({});
        UiTest::TearDown();
    }

    // Opens the settings window, then its Sync page with the "Sync..." button; `use` works the page
    // and leaves it closed.
    void RunSyncPage(const std::function<void(TfrmSyncPage &)> &use)
    {
        // Loading before showing fills the fields from the stored account; the window must be
        // active before the click, or the mouse and key events may not reach it.
        TfrmSettings settings;
        settings.LoadSettings();
        settings.show();
        QApplication::setActiveWindow(&settings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
        bool opened = false;
        // The handler gets the dialog the click opens; it returns dialog->result(), which is
        // whatever the page's OK, Cancel or Escape left there.
        FUser.SetNextDialogHandler([&](QDialog *dialog) {
            opened = true;
            dialog->show();
            QApplication::setActiveWindow(dialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            // A dialog that is not a sync page yields null: the EXPECT_NE fails and `use` is not
            // run, rather than working on a null page.
            auto *page = qobject_cast<TfrmSyncPage *>(dialog);
            EXPECT_NE(page, nullptr);
            if (page)
                use(*page);
            // Each `use` must end by closing the page, through OK, Cancel or Escape.
            EXPECT_FALSE(dialog->isVisible()) << "the sync page stayed open";
            return dialog->result();
        });
        // The handler runs while the click is being handled, so `opened` is already set when the
        // next line checks it.
        QTest::mouseClick(Find<QPushButton>(settings, "btnSync"), Qt::LeftButton);
        EXPECT_TRUE(opened);
    }

    static void TypeOver(QWidget *edit, const QString &text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    // qWait runs the event loop between checks every 20 ms, so replies, timers and delayed
    // mnemonic clicks can arrive; the last call after the deadline still counts a condition met at
    // the very end.
    static bool WaitFor(const std::function<bool()> &done, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(20);
        return done();
    }
    // The combo box's item texts in their order, the form Find lists leaves them in.
    static QStringList Lists(TfrmSyncPage &page)
    {
        auto *box = Find<QComboBox>(page, "cbSyncList");
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
    // Read from disk on each call, so a check sees what was written, not what the page holds.
    QString Config() { return QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini")))); }
};

} // namespace

TEST_F(SyncPageTest, FindListsFillsTheListAndOkStoresTheAccountWithThePasswordInTheSecretStore)
{
    if (!PrivateSecretStore::Shared())
        GTEST_SKIP() << "no gnome-keyring here";
    RadicaleServer server(QStringLiteral("alice"), Password);
    if (!server.Start())
        GTEST_SKIP() << "radicale is not installed";
    {
        // One collection is made beforehand so Find lists has a list to return; the client lives
        // only inside this block.
        TtasksCalDavClient client(QUrl(server.Url()), server.User(), Password);
        client.MakeTaskList(client.HomeSet(), QStringLiteral("groceries"), QStringLiteral("Groceries"));
    }

    RunSyncPage([&](TfrmSyncPage &page) {
        TypeOver(Find<QLineEdit>(page, "edSyncServer"), server.Url());
        TypeOver(Find<QLineEdit>(page, "edSyncUser"), QStringLiteral("alice"));
        TypeOver(Find<QLineEdit>(page, "edSyncPassword"), Password);
        QTest::mouseClick(Find<QPushButton>(page, "btnSyncFind"), Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return !page.Busy(); }));
        EXPECT_EQ(FErrors, QStringList());
        // The found collection comes first as its name with its path, and the offer of a new list
        // comes last.
        EXPECT_EQ(Lists(page), QStringList({QStringLiteral("Groceries (/alice/groceries/)"), QStringLiteral("A new list \"Vrila\"")}));
        EXPECT_EQ(Find<QComboBox>(page, "cbSyncList")->currentIndex(), 0);
        QTest::mouseClick(Find<QPushButton>(page, "btnOK"), Qt::LeftButton);
    });
    const QString config = Config();
    EXPECT_TRUE(config.contains(QStringLiteral("server=") + server.Url())) << config.toStdString();
    EXPECT_TRUE(config.contains(QStringLiteral("user=alice"))) << config.toStdString();
    EXPECT_TRUE(config.contains(QStringLiteral("collection=/alice/groceries/"))) << config.toStdString();
    // The password must be in no file under the data folder; only the secret store keeps it.
    EXPECT_EQ(FilesHolding(Password), QStringList());
    const std::optional<TtasksSyncAccount> account = ReadSyncAccount();
    ASSERT_TRUE(account);
    // The server asks for a login, so the stored account needs a password.
    EXPECT_TRUE(SyncPasswordNeeded(*account));
    EXPECT_EQ(ReadSyncPassword(*account).Password, Password);

    // Again: the password is left empty, so the stored one finds the lists; a new list is made.
    RunSyncPage([&](TfrmSyncPage &page) {
        // The page opens with the stored server and user; the password field stays empty and
        // masked even though a password is stored.
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncServer")->text(), server.Url());
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncUser")->text(), QStringLiteral("alice"));
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncPassword")->text(), QString());
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncPassword")->echoMode(), QLineEdit::Password);
        // From the keyboard: the list to choose from has the focus once found.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        auto *lists = Find<QComboBox>(page, "cbSyncList");
        EXPECT_TRUE(WaitFor([&] { return !page.Busy() && lists->count() > 1; })); // a mnemonic clicks a moment later
        EXPECT_EQ(FErrors, QStringList());
        EXPECT_EQ(lists->currentIndex(), 0) << "the stored list is chosen";
        ASSERT_EQ(QApplication::focusWidget(), lists);
        // Down moves from the stored list to the new-list entry; OK then has the new list made on
        // the server.
        QTest::keyClick(lists, Qt::Key_Down);
        EXPECT_EQ(lists->currentText(), QStringLiteral("A new list \"Vrila\""));
        QTest::mouseClick(Find<QPushButton>(page, "btnOK"), Qt::LeftButton);
        // The page can stay open for a moment after OK, so this waits for it to hide rather than
        // checking at once.
        EXPECT_TRUE(WaitFor([&] { return !page.isVisible(); }));
    });
    EXPECT_EQ(FErrors, QStringList());
    EXPECT_TRUE(Config().contains(QStringLiteral("collection=/alice/vrila/"))) << Config().toStdString();
    // Radicale keeps each collection as a folder under its storage, so the new list shows as
    // /vrila there.
    EXPECT_TRUE(QFileInfo(server.StorageFolder() + QStringLiteral("/vrila")).isDir());
    EXPECT_EQ(ReadSyncPassword(*ReadSyncAccount()).Password, Password);
}

// After a refused password, the new one typed on the page is what "Sync now" syncs with: it is
// stored before the sync is asked for, and the page stays open.
TEST_F(SyncPageTest, SyncNowStoresWhatWasTypedBeforeItAsks)
{
    if (!PrivateSecretStore::Shared())
        GTEST_SKIP() << "no gnome-keyring here";
    // The account and "old-one" are stored directly, as after an earlier setup; the server is
    // never contacted in this test.
    TtasksSyncAccount account;
    account.Server = QUrl(QStringLiteral("https://dav.example.com/"));
    account.User = QStringLiteral("bob");
    ASSERT_EQ(ReplaceSyncAccount(account, QStringLiteral("old-one")), QString());
    QString passwordAtSync;
    int asked = 0;
    // The slot reads the store at the moment the page asks for a sync, which shows what was stored
    // before the request, not after it.
    TfrmSyncPage::SetOpenHook([&](TfrmSyncPage &page) {
        QObject::connect(&page, &TfrmSyncPage::SyncNowRequested, [&] {
            ++asked;
            passwordAtSync = ReadSyncPassword(account).Password;
        });
    });
    RunSyncPage([&](TfrmSyncPage &page) {
        QTest::mouseClick(Find<QPushButton>(page, "btnSyncNow"), Qt::LeftButton);
        // Nothing typed: the request goes out and the store still holds the earlier password.
        EXPECT_EQ(passwordAtSync, QStringLiteral("old-one")) << "nothing typed: the stored one";
        TypeOver(Find<QLineEdit>(page, "edSyncPassword"), Password);
        QTest::mouseClick(Find<QPushButton>(page, "btnSyncNow"), Qt::LeftButton);
        EXPECT_EQ(passwordAtSync, Password);
        EXPECT_TRUE(page.isVisible());
        // What was typed is cleared from the field once stored, so a second click would not store
        // it again.
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncPassword")->text(), QString());
        QTest::mouseClick(Find<QPushButton>(page, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(ReadSyncPassword(account).Password, Password) << "Cancel after Sync now keeps what it stored";
    EXPECT_EQ(FilesHolding(Password), QStringList());
    EXPECT_EQ(FErrors, QStringList());
}

// The first half needs no keyring: an http address off this computer is refused before anything is
// stored.
TEST_F(SyncPageTest, AnAddressOnlyHttpsOrThisComputerIsStoredAndAnEmptyOneRemovesTheAccount)
{
    ASSERT_FALSE(Config().contains(QStringLiteral("[sync]")));
    RunSyncPage([&](TfrmSyncPage &page) {
        TypeOver(Find<QLineEdit>(page, "edSyncServer"), QStringLiteral("http://example.com/dav/"));
        TypeOver(Find<QLineEdit>(page, "edSyncUser"), QStringLiteral("alice"));
        QTest::mouseClick(Find<QPushButton>(page, "btnOK"), Qt::LeftButton);
        // OK with a refused address leaves the page open with exactly one error, so the user can
        // correct the address.
        EXPECT_TRUE(page.isVisible());
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(FErrors.first().contains(QStringLiteral("must start with https://"))) << FErrors.first().toStdString();
        QTest::mouseClick(Find<QPushButton>(page, "btnCancel"), Qt::LeftButton);
    });
    EXPECT_FALSE(Config().contains(QStringLiteral("[sync]")));

    // Only the second half needs the keyring, so the skip comes after the first half has run.
    if (!PrivateSecretStore::Shared())
        GTEST_SKIP() << "no gnome-keyring here";
    TtasksSyncAccount account;
    account.Server = QUrl(QStringLiteral("https://dav.example.com/"));
    account.User = QStringLiteral("bob");
    ASSERT_EQ(ReplaceSyncAccount(account, Password), QString());
    ASSERT_EQ(ReadSyncPassword(account).Password, Password);
    RunSyncPage([&](TfrmSyncPage &page) {
        EXPECT_EQ(Find<QLineEdit>(page, "edSyncServer")->text(), QStringLiteral("https://dav.example.com/"));
        TypeOver(Find<QLineEdit>(page, "edSyncServer"), QString());
        QTest::mouseClick(Find<QPushButton>(page, "btnOK"), Qt::LeftButton);
    });
    // With the server emptied and OK clicked, no account is left in the settings.
    EXPECT_FALSE(ReadSyncAccount());
    const TtasksSecretAnswer left = ReadSyncPassword(account);
    EXPECT_TRUE(left.Ok) << left.Error.toStdString();
    // Ok with an empty password means the read worked and found no entry: the stored password went
    // with the account.
    EXPECT_EQ(left.Password, QString()) << "the password was not forgotten";
}

TEST_F(SyncPageTest, TheStatusAndSyncNowAreTheProgramsAndEveryControlIsNamedAndReachedFromTheKeyboard)
{
    int syncNow = 0;
    // The hook sets the status before the test's lambda runs, as the program would when it opens
    // the page.
    TfrmSyncPage::SetOpenHook([&](TfrmSyncPage &page) {
        page.SetStatus(QStringLiteral("Synced at 12:00: 1 up, 0 down"));
        QObject::connect(&page, &TfrmSyncPage::SyncNowRequested, [&] { ++syncNow; });
    });
    RunSyncPage([&](TfrmSyncPage &page) {
        EXPECT_EQ(Find<QLabel>(page, "lblSyncStatus")->text(), QStringLiteral("Synced at 12:00: 1 up, 0 down"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
        EXPECT_TRUE(WaitFor([&] { return syncNow == 1; }, 2000)); // a mnemonic's click comes a moment later
        QTest::mouseClick(Find<QPushButton>(page, "btnSyncNow"), Qt::LeftButton);
        EXPECT_EQ(syncNow, 2);

        // The labels' letters lead to their fields.
        const std::pair<Qt::Key, const char *> letters[] = {
            {Qt::Key_S, "edSyncServer"}, {Qt::Key_U, "edSyncUser"}, {Qt::Key_P, "edSyncPassword"}, {Qt::Key_L, "cbSyncList"}};
        // Each Alt+letter must move focus to its field, checked one after another from wherever
        // the last one left focus.
        for (const auto &[key, name] : letters) {
            QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
            EXPECT_EQ(QApplication::focusWidget(), Find<QWidget>(page, name)) << name;
        }

        QStringList reached;
        // Twenty Tab presses are more than the nine controls expected, so a Tab order that cycles
        // through the page visits each of them at least once.
        for (int i = 0; i < 20; ++i) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || focus->window() != &page) {
                ADD_FAILURE() << "focus left the page";
                break;
            }
            // Every control that takes focus, the status label included, needs an accessible name
            // for screen readers.
            EXPECT_FALSE(focus->accessibleName().isEmpty()) << focus->objectName().toStdString();
            if (!reached.contains(focus->objectName()))
                reached << focus->objectName();
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        // Sorted before comparing, so the check is on which controls Tab reaches, not on their
        // order.
        reached.sort();
        QStringList all{"btnCancel", "btnOK", "btnSyncFind", "btnSyncNow", "cbSyncList", "edSyncPassword",
                        "edSyncServer", "edSyncUser", "lblSyncStatus"};
        EXPECT_EQ(reached, all);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
}

// A failed sync's line is long: it wraps, and the page grows so that no line of it is cut off, at
// opening and when a new status comes while the page is open.
TEST_F(SyncPageTest, ALongStatusIsShownWhole)
{
    const QString failed = QStringLiteral("Sync failed at 01:02: Asking the server for its changes: the server refused "
                                          "the user name or password (HTTP 401)");
    TfrmSyncPage::SetOpenHook([&](TfrmSyncPage &page) { page.SetStatus(failed); });
    RunSyncPage([&](TfrmSyncPage &page) {
        auto *status = Find<QLabel>(page, "lblSyncStatus");
        // The label shows all of its text when its height is at least what its width needs, and
        // that need being over one line's height proves the text wrapped.
        const auto whole = [&] {
            return status->height() >= status->heightForWidth(status->width()) &&
                   status->heightForWidth(status->width()) > status->fontMetrics().height();
        };
        EXPECT_TRUE(WaitFor(whole, 2000)) << status->height() << " of " << status->heightForWidth(status->width());
        // A doubled status while the page is open needs more lines still, so the page must grow
        // again and not only at opening.
        page.SetStatus(failed + QStringLiteral(" and once more: ") + failed);
        EXPECT_TRUE(WaitFor(whole, 2000)) << status->height() << " of " << status->heightForWidth(status->width());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
}

// What the page's fields make of the stored account: an empty password keeps the stored one only
// for the same server and user.
TEST_F(SyncPageTest, TheFieldsKeepTheStoredPasswordOnlyForTheSameServerAndUser)
{
    TtasksSyncAccount stored;
    stored.Server = QUrl(QStringLiteral("https://dav.example.com/"));
    stored.User = QStringLiteral("alice");
    // The stored account that each case's fields are compared against.
    StoreSyncAccount(stored, true);
    const std::optional<TtasksSyncAccount> old = ReadSyncAccount();
    ASSERT_TRUE(old);
    struct TCase
    {
        const char *Server, *User, *Password;
        bool Stores;           // a password to store
        bool NeedsPassword;
        const char *Error;     // part of the reason; empty: none
    };
    // Read as server, user, typed password, whether a password is stored, whether one is needed,
    // and the expected error. Example: the same server and user with nothing typed keeps the
    // stored password, so nothing is stored yet one is still needed; another user or server with
    // nothing typed needs none.
    const TCase cases[] = {
        {"https://dav.example.com/", "alice", "", false, true, ""},
        {"https://dav.example.com/", "alice", "new one", true, true, ""},
        {"https://dav.example.com/", "bob", "", false, false, ""},
        {"https://other.example.com/", "alice", "", false, false, ""},
        {"https://dav.example.com/", "", "", false, false, ""},
        {"https://dav.example.com/", "", "secret", false, false, "needs the user's name"},
        {"http://dav.example.com/", "alice", "", false, false, "must start with https://"},
        {"http://localhost:5232/", "alice", "", false, false, ""},
        {"  ", "alice", "secret", false, false, ""}, // no server: the account goes
    };
    for (const TCase &c : cases) {
        const TtasksAccountEdit edit = EditedSyncAccount(old, QLatin1String(c.Server), QLatin1String(c.User),
                                                         QLatin1String(c.Password), QString());
        const std::string what = std::string(c.Server) + " " + c.User + " " + c.Password;
        EXPECT_EQ(edit.Password.has_value(), c.Stores) << what;
        EXPECT_EQ(edit.NeedsPassword, c.NeedsPassword) << what;
        // An empty Error means no error at all, so an unexpected message fails the test too.
        if (*c.Error)
            EXPECT_TRUE(edit.Error.contains(QLatin1String(c.Error))) << what << ": " << edit.Error.toStdString();
        else
            EXPECT_EQ(edit.Error, QString()) << what;
    }
}

// A server that takes the connection and never answers: the page says what it is waiting for, and
// gives up with a reason within the limits of its questions; an address typed without a scheme is
// an https one.
TEST_F(SyncPageTest, FindListsAgainstASilentServerShowsProgressAndGivesUp)
{
    // Port 0 lets the system pick a free port, which the test reads back with serverPort().
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held; // taken, never answered
    // Every connection is taken and kept open without a reply, so the page's requests wait until
    // its own limits end them.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held << socket;
    });
    RunSyncPage([&](TfrmSyncPage &page) {
        auto *server = Find<QLineEdit>(page, "edSyncServer");
        TypeOver(server, QStringLiteral("dav.example.com/dav/"));
        QTest::keyClick(server, Qt::Key_Tab); // leaves the field
        EXPECT_EQ(server->text(), QStringLiteral("https://dav.example.com/dav/"));

        TypeOver(server, QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(Find<QPushButton>(page, "btnSyncFind"), Qt::LeftButton);
        auto *progress = Find<QLabel>(page, "lblSyncProgress");
        EXPECT_TRUE(page.Busy());
        // The progress line names the request being waited on; it counts from 1.
        EXPECT_TRUE(WaitFor([&] { return progress->text().contains(QStringLiteral("Request 1")); }, 5000))
            << progress->text().toStdString();
        EXPECT_TRUE(progress->isVisible());
        EXPECT_TRUE(progress->text().contains(QStringLiteral("Finding the task lists on 127.0.0.1"))) << progress->text().toStdString();
        EXPECT_TRUE(WaitFor([&] { return !page.Busy(); }, 60000));
        // The whole search must end within the discovery limit's total, with five seconds of slack
        // for a slow machine.
        EXPECT_LE(took.elapsed(), DiscoveryLimits().TotalMs + 5000);
        EXPECT_FALSE(progress->isVisible());
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(FErrors.first().contains(QStringLiteral("did not answer in 15 seconds"))) << FErrors.first().toStdString();
        // A single connection: the page gave up after its first unanswered request instead of
        // opening more.
        EXPECT_EQ(held.size(), 1);
        QTest::mouseClick(Find<QPushButton>(page, "btnCancel"), Qt::LeftButton);
    });
}
