/*
 * Provides a settings dialog for the sync account. It loads the stored account into the server,
 * user and password fields, finds the task lists on the server or makes a new one, and stores the
 * fields on OK or before a "Sync now". Network work runs through RunOnThread on a QThread. While
 * that thread runs, SetBusy disables the inputs, and a one-second timer refreshes a progress line
 * from an atomic request counter that the thread writes. When the thread finishes, a callback on
 * the dialog's thread re-enables the controls and runs the follow-up step. FListServer records
 * which server the listed entries came from; StoreAccount takes a listed collection only when the
 * account's server matches it.
 */
#include "tasks_sync_page.h"

#include "tasks_dialogs.h"
#include "tasks_errors.h"
#include "tasks_window_place.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace tasks::sync;

namespace {

// A function-local static exists before its first use whatever the order of static initialisation.
// Every page shares this one hook.
std::function<void(TfrmSyncPage &)> &OpenHook()
{
    static std::function<void(TfrmSyncPage &)> hook;
    return hook;
}

// The list entry that stands for a task list still to be made.
const QString NewListEntry = QStringLiteral("vrila:new-list");

// The accessible name drops a trailing colon and the & mnemonic marks. For example, "&Server
// address:" gives "Server address".
QLabel *LabelFor(QWidget *parent, const QString &caption, QWidget *control)
{
    auto *label = new QLabel(caption, parent);
    label->setBuddy(control);
    QString name = caption;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name.remove(QLatin1Char('&')));
    return label;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    // For example, "&Find lists" becomes "Find lists". With auto-default off, Enter in a field
    // triggers only OK, the explicit default, and not whichever button last had focus.
    button->setAccessibleName(QString(caption).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    button->setAutoDefault(false);
    return button;
}

QLineEdit *MakeEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The secret store and the first answer of the server are waited for after a button press.
class TWaitCursor
{
public:
    // The override cursor is restored however the scope ends, including by an exception.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

TfrmSyncPage::TfrmSyncPage(QWidget *parent) : QDialog(parent)
{
    SetupUi();
    LoadAccount();
    if (OpenHook())
        OpenHook()(*this);
}

TfrmSyncPage::~TfrmSyncPage()
{
    // disconnect(this) drops the finished callback into this page, so that callback never runs on
    // a destroyed dialog. The self-delete connection stays, and the wait is capped at two seconds
    // so closing does not hang on a slow server.
    if (FThread) {
        // What it finds is no longer wanted; the thread ends by itself once the server answers.
        FThread->disconnect(this);
        FThread->wait(2000);
    }
}

void TfrmSyncPage::SetOpenHook(std::function<void(TfrmSyncPage &)> hook)
{
    OpenHook() = std::move(hook);
}

void TfrmSyncPage::SetupUi()
{
    setObjectName(QStringLiteral("frmSyncPage"));
    setWindowTitle(QStringLiteral("Sync"));
    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    root->addLayout(form);

    edSyncServer = MakeEdit(this, "edSyncServer");
    edSyncServer->setPlaceholderText(QStringLiteral("https://dav.example.com/"));
    edSyncUser = MakeEdit(this, "edSyncUser");
    edSyncPassword = MakeEdit(this, "edSyncPassword");
    edSyncPassword->setEchoMode(QLineEdit::Password);
    form->addRow(LabelFor(this, QStringLiteral("&Server address:"), edSyncServer), edSyncServer);
    form->addRow(LabelFor(this, QStringLiteral("&User name:"), edSyncUser), edSyncUser);
    form->addRow(LabelFor(this, QStringLiteral("&Password:"), edSyncPassword), edSyncPassword);

    cbSyncList = new QComboBox(this);
    cbSyncList->setObjectName(QStringLiteral("cbSyncList"));
    btnSyncFind = MakeButton(this, "btnSyncFind", QStringLiteral("&Find lists"));
    auto *listRow = new QHBoxLayout();
    listRow->addWidget(cbSyncList, 1);
    listRow->addWidget(btnSyncFind);
    form->addRow(LabelFor(this, QStringLiteral("Task &list:"), cbSyncList), listRow);
    // What the server is being asked, while the page waits for it.
    lblSyncProgress = new QLabel(this);
    lblSyncProgress->setObjectName(QStringLiteral("lblSyncProgress"));
    lblSyncProgress->setAccessibleName(QStringLiteral("Progress"));
    lblSyncProgress->setWordWrap(true);
    lblSyncProgress->hide();
    form->addRow(lblSyncProgress);
    // The timer ticks once a second, and only while a job runs, so the seconds in the progress
    // line advance even when no new request starts.
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(1000);
    connect(FProgressTimer, &QTimer::timeout, this, &TfrmSyncPage::ShowProgress);

    lblSyncStatus = new QLabel(QStringLiteral("Not synced yet."), this);
    lblSyncStatus->setObjectName(QStringLiteral("lblSyncStatus"));
    lblSyncStatus->setWordWrap(true);
    // Selectable, so the keyboard reaches the line and it can be copied.
    lblSyncStatus->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    lblSyncStatus->setFocusPolicy(Qt::StrongFocus);
    btnSyncNow = MakeButton(this, "btnSyncNow", QStringLiteral("Sync &now"));
    auto *statusRow = new QHBoxLayout();
    statusRow->addWidget(lblSyncStatus, 1);
    statusRow->addWidget(btnSyncNow);
    form->addRow(LabelFor(this, QStringLiteral("Last sync:"), lblSyncStatus), statusRow);

    auto *bottom = new QHBoxLayout();
    bottom->addStretch(1);
    btnOK = MakeButton(this, "btnOK", QStringLiteral("OK"));
    btnOK->setDefault(true);
    btnCancel = MakeButton(this, "btnCancel", QStringLiteral("Cancel"));
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);
    resize(520, sizeHint().height());
    KeepWithinScreen(this);

    // An address typed without a scheme is an https one; the field says so once left.
    connect(edSyncServer, &QLineEdit::editingFinished, this, [this] {
        const QString address = ServerAddressOf(edSyncServer->text());
        // The text is replaced only when it differs from the trimmed input, so leaving an already
        // complete address does not rewrite the field.
        if (address != edSyncServer->text().trimmed())
            edSyncServer->setText(address);
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmSyncPage::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSyncFind, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { FindLists(); }); });
    connect(btnSyncNow, &QPushButton::clicked, this, [this] { RunHandler(this, [this] { SyncNowClick(); }); });
}

void TfrmSyncPage::SetStatus(const QString &text)
{
    // An empty status shows the same line as a page that has never synced.
    lblSyncStatus->setText(text.isEmpty() ? QStringLiteral("Not synced yet.") : text);
    FitStatus();
}

void TfrmSyncPage::FitStatus()
{
    // A failed sync's line wraps onto more lines than the form gives a row: the row, and so the page,
    // grows to hold them all.
    if (QLayout *top = layout())
        top->activate();
    const int needed = lblSyncStatus->heightForWidth(lblSyncStatus->width());
    // Only a positive height that differs from the current minimum is set, so repeated resizes do
    // not keep resetting it. For example, a status that needs 48 px at the current width raises
    // the minimum to 48.
    if (needed > 0 && needed != lblSyncStatus->minimumHeight())
        lblSyncStatus->setMinimumHeight(needed);
}

void TfrmSyncPage::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FitStatus();
}

QString TfrmSyncPage::Status() const
{
    return lblSyncStatus->text();
}

bool TfrmSyncPage::Busy() const
{
    // FThread is set in RunOnThread and cleared only in the finished callback, so Busy covers the
    // whole network job.
    return FThread != nullptr;
}

void TfrmSyncPage::LoadAccount()
{
    // FStored is empty when no account is stored. The list then holds a single placeholder entry
    // whose data is an empty string.
    FStored = ReadSyncAccount();
    cbSyncList->clear();
    if (!FStored) {
        cbSyncList->addItem(QStringLiteral("Chosen at the first sync: Vrila, or the only list"), QString());
        return;
    }
    edSyncServer->setText(FStored->Server.toString());
    edSyncUser->setText(FStored->User);
    // When a password is kept, the field stays empty and its placeholder says where the password
    // is.
    if (SyncPasswordNeeded(*FStored))
        edSyncPassword->setPlaceholderText(QStringLiteral("Kept in the secret store"));
    // The shown collection belongs to the stored server, so FListServer starts out as that server.
    FListServer = FStored->Server;
    if (FStored->Collection.isEmpty())
        cbSyncList->addItem(QStringLiteral("Chosen at the first sync: Vrila, or the only list"), QString());
    else
        cbSyncList->addItem(FStored->Collection, FStored->Collection);
}

std::optional<QString> TfrmSyncPage::PasswordForServer(const TtasksAccountEdit &edit)
{
    // The typed password comes first, and an account that needs none gets an empty string.
    // Otherwise the secret store is read, which can take a while, hence the wait cursor. A failure
    // is shown and returns nullopt, which every caller takes as "stop".
    if (edit.Password)
        return edit.Password;
    if (!edit.NeedsPassword)
        return QString();
    TWaitCursor wait;
    const TtasksSecretAnswer secret = ReadSyncPassword(edit.Account);
    if (!secret.Ok) {
        tasks::dialogs::ShowError(this, secret.Error);
        return std::nullopt;
    }
    return secret.Password;
}

void TfrmSyncPage::SetBusy(bool busy)
{
    // Cancel and Sync now are not in this list. Cancel stays usable so the page can be closed
    // while the thread runs, and SyncNowClick returns on its own while the page is busy.
    for (QWidget *control : std::initializer_list<QWidget *>{edSyncServer, edSyncUser, edSyncPassword, cbSyncList, btnSyncFind, btnOK})
        control->setEnabled(!busy);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmSyncPage::RunOnThread(const QString &doing, std::function<void(const std::function<void(int)> &step)> work,
                               std::function<void()> done)
{
    // Disabling the pressed button moves the focus on; it comes back once the controls are enabled.
    QPointer<QWidget> focused = focusWidget();
    SetBusy(true);
    FDoing = doing;
    // A fresh counter for each job, shared with the thread through a shared_ptr, so the thread can
    // still write to it after the page has replaced it.
    FStep = std::make_shared<std::atomic_int>(0);
    FBusyFor.start();
    ShowProgress();
    lblSyncProgress->show();
    FProgressTimer->start();
    // The thread's lambda owns the work and its own copy of the counter. The step callback stores
    // each request number it is given, and ShowProgress reads that number.
    FThread = QThread::create([work = std::move(work), step = FStep] { work([step](int request) { *step = request; }); });
    // The thread deletes itself once finished; this page only clears FThread and never deletes it.
    connect(FThread, &QThread::finished, FThread, &QObject::deleteLater);
    // The thread emits finished while this page lives on the GUI thread, so the connection is
    // queued and this callback runs on the GUI thread.
    connect(FThread, &QThread::finished, this, [this, done, focused] {
        FThread = nullptr;
        FProgressTimer->stop();
        lblSyncProgress->hide();
        SetBusy(false);
        if (focused)
            focused->setFocus(Qt::OtherFocusReason);
        // done runs last, after the controls are enabled again, so its error boxes and focus
        // changes act on an idle page.
        RunHandler(this, done);
    });
    FThread->start();
}

void TfrmSyncPage::ShowProgress()
{
    // FStep is empty before the first job. For example, step 3 after 7400 ms appends " Request 3,
    // 7 s so far.", because the integer division drops the fraction.
    const int step = FStep ? FStep->load() : 0;
    QString text = FDoing;
    if (step > 0)
        text += QStringLiteral(" Request %1, %2 s so far.").arg(step).arg(FBusyFor.elapsed() / 1000);
    lblSyncProgress->setText(text);
}

void TfrmSyncPage::FindLists()
{
    if (Busy())
        return;
    const TtasksAccountEdit edit =
        EditedSyncAccount(FStored, edSyncServer->text(), edSyncUser->text(), edSyncPassword->text(), QString());
    if (!edit.Error.isEmpty())
        return tasks::dialogs::ShowError(this, edit.Error);
    // This check comes before the password lookup, so an empty address never causes a read of the
    // secret store.
    if (edit.Account.Server.isEmpty())
        return tasks::dialogs::ShowError(this, QStringLiteral("The server's address is needed to find its task lists."));
    const std::optional<QString> password = PasswordForServer(edit);
    if (!password)
        return;
    struct TFound
    {
        QString Home;
        QList<TtasksDavCollection> Lists;
        QString Error;
    };
    // The worker writes its results into this shared struct on its own thread, and the done
    // callback reads them after finished. Both lambdas hold a copy of the pointer, which keeps the
    // struct alive.
    auto found = std::make_shared<TFound>();
    const TtasksSyncAccount account = edit.Account;
    RunOnThread(
        QStringLiteral("Finding the task lists on %1...").arg(account.Server.host()),
        [found, account, password = *password](const std::function<void(int)> &step) {
            try {
                TtasksCalDavClient client(account.Server, account.User, password, DiscoveryLimits());
                // Each request number is passed to the step callback, which feeds the progress
                // line.
                client.BeforeRequest = step;
                found->Home = client.HomeSet();
                found->Lists = client.Collections(found->Home);
            } catch (const ETasksCalDavError &error) {
                found->Error = error.Message;
            }
        },
        [this, found, account] {
            if (!found->Error.isEmpty())
                return tasks::dialogs::ShowError(this, QStringLiteral("The task lists were not found: %1").arg(found->Error));
            // The listed entries now come from this server, even if the fields are changed
            // afterwards.
            FListServer = account.Server;
            FillLists(found->Home, found->Lists);
            cbSyncList->setFocus(Qt::OtherFocusReason); // choosing a list comes next
        });
}

void TfrmSyncPage::FillLists(const QString &homeSet, const QList<TtasksDavCollection> &lists)
{
    FHomeSet = homeSet;
    // The stored collection is preferred only when the lists come from the stored server.
    // Otherwise, or when nothing is stored, the first list named "Vrila" in any letter case is
    // chosen.
    const QString wanted = FStored && FStored->Server == FListServer ? FStored->Collection : QString();
    cbSyncList->clear();
    int chosen = -1;
    for (const TtasksDavCollection &list : lists) {
        // Collections that do not hold tasks are left out.
        if (!list.Tasks)
            continue;
        // For example, display name "Home" at "/cal/home/" shows as "Home (/cal/home/)". A list
        // without a display name shows its href alone.
        const QString name = list.DisplayName.isEmpty() ? list.Href : QStringLiteral("%1 (%2)").arg(list.DisplayName, list.Href);
        cbSyncList->addItem(name, list.Href);
        // A match on the stored href overwrites chosen even after a name match. The name rule
        // takes only the first list that matches.
        if (list.Href == wanted || (chosen < 0 && wanted.isEmpty() && list.DisplayName.compare(QLatin1String("Vrila"), Qt::CaseInsensitive) == 0))
            chosen = cbSyncList->count() - 1;
    }
    // The new-list entry is always last; accept relies on this when it inserts a newly made list
    // just before it.
    cbSyncList->addItem(QStringLiteral("A new list \"Vrila\""), NewListEntry);
    // With no match the first entry is chosen. That is the new-list entry when the server had no
    // task lists.
    cbSyncList->setCurrentIndex(chosen >= 0 ? chosen : 0);
}

bool TfrmSyncPage::StoreAccount()
{
    const QString listed = cbSyncList->currentData().toString();
    const TtasksAccountEdit edit = EditedSyncAccount(FStored, edSyncServer->text(), edSyncUser->text(),
                                                     edSyncPassword->text(), QString());
    if (!edit.Error.isEmpty()) {
        tasks::dialogs::ShowError(this, edit.Error);
        return false;
    }
    // Nothing is stored and no address is given, so there is nothing to store or remove and no
    // AccountChanged is emitted.
    if (edit.Account.Server.isEmpty() && !FStored)
        return true; // none before, none now
    TtasksSyncAccount account = edit.Account;
    // A list found on another server than the one now given is no list of this account.
    if (account.Server == FListServer && listed != NewListEntry)
        account.Collection = listed;
    QString error;
    {
        TWaitCursor wait;
        // Storing may wait on the secret store. The wait cursor is limited to this block, so it is
        // gone before any error box appears.
        error = ReplaceSyncAccount(account, edit.Password, edit.NeedsPassword);
    }
    if (!error.isEmpty()) {
        tasks::dialogs::ShowError(this, QStringLiteral("The sync account was not stored: %1").arg(error));
        return false;
    }
    // The account is read back, so later edits are compared against what was really stored.
    FStored = ReadSyncAccount();
    emit AccountChanged();
    return true;
}

bool TfrmSyncPage::Edited() const
{
    const QString server = edSyncServer->text().trimmed();
    if (!edSyncPassword->text().isEmpty())
        return true;
    if (!FStored)
        return !server.isEmpty();
    // The address is passed through ServerAddressOf before the comparison, so a typed address
    // without a scheme is matched as the field would show it. A typed password always counts as an
    // edit.
    return QUrl(ServerAddressOf(server)) != FStored->Server || edSyncUser->text().trimmed() != FStored->User;
}

// A sync asked for here uses what the page shows: a password typed after a refusal is stored
// first, or the sync would be refused again with the old one.
void TfrmSyncPage::SyncNowClick()
{
    if (Busy())
        return;
    if (Edited()) {
        if (!StoreAccount())
            return;
        edSyncPassword->clear(); // kept in the store now; OK keeps it for this server and user
    }
    // The signal is emitted even when nothing was edited.
    emit SyncNowRequested();
}

void TfrmSyncPage::accept()
{
    if (Busy())
        return;
    // The new-list path is taken only when an address is given. Without one, the account is stored
    // as usual, which can mean removing it.
    const bool newList = cbSyncList->currentData().toString() == NewListEntry && !edSyncServer->text().trimmed().isEmpty();
    if (!newList) {
        RunHandler(this, [this] {
            if (StoreAccount())
                QDialog::accept();
        });
        return;
    }
    // The new list is made first; the account then names it.
    const TtasksAccountEdit edit =
        EditedSyncAccount(FStored, edSyncServer->text(), edSyncUser->text(), edSyncPassword->text(), QString());
    if (!edit.Error.isEmpty())
        return tasks::dialogs::ShowError(this, edit.Error);
    const std::optional<QString> password = PasswordForServer(edit);
    if (!password)
        return;
    // The data of every entry is collected, including the new-list marker, so the folder name
    // chosen below differs from every href the list holds.
    QStringList taken;
    for (int i = 0; i < cbSyncList->count(); ++i)
        taken << cbSyncList->itemData(i).toString();
    auto made = std::make_shared<std::pair<QString, QString>>(); // href, error
    RunOnThread(
        QStringLiteral("Making the task list \"Vrila\" on %1...").arg(edit.Account.Server.host()),
        [made, account = edit.Account, password = *password, home = FHomeSet, taken](const std::function<void(int)> &step) {
            try {
                TtasksCalDavClient client(account.Server, account.User, password, DiscoveryLimits());
                client.BeforeRequest = step;
                const QString homeSet = home.isEmpty() ? client.HomeSet() : home;
                // A folder name no list of the account has yet.
                const QString base = homeSet.endsWith(QLatin1Char('/')) ? homeSet : homeSet + QLatin1Char('/');
                QString name = QStringLiteral("vrila");
                // For example, with base "/cal/" and "/cal/vrila/" already listed, the loop tries
                // "/cal/vrila-2/" next and uses "vrila-2" if no entry has it.
                for (int n = 2; taken.contains(base + name + QLatin1Char('/')); ++n)
                    name = QStringLiteral("vrila-%1").arg(n);
                made->first = client.MakeTaskList(homeSet, name, QStringLiteral("Vrila"));
            } catch (const ETasksCalDavError &error) {
                made->second = error.Message;
            }
        },
        [this, made] {
            // On failure the dialog stays open with the new-list entry still selected.
            if (!made->second.isEmpty())
                return tasks::dialogs::ShowError(this, QStringLiteral("The new task list was not made: %1").arg(made->second));
            // The new href is inserted just before the new-list entry, which stays last, and is
            // selected at count-2 so StoreAccount reads it as the chosen list.
            cbSyncList->insertItem(cbSyncList->count() - 1, QStringLiteral("Vrila (%1)").arg(made->first), made->first);
            cbSyncList->setCurrentIndex(cbSyncList->count() - 2);
            if (StoreAccount())
                QDialog::accept();
        });
}
