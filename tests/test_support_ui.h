#pragma once

#include "tasks_dialogs.h"
#include "test_support.h"

#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <vector>
#include <functional>
#include <stdexcept>

// The user as a test plays them: sees what the program would show and answers for the person.
// Error boxes, beeps and reminders are only recorded. A box, file dialog or dialog of ours takes
// the next prepared answer; without one it is shown for real (the test clicks it), or, while
// Unattended, recorded and answered with its default.
class TStandInUser : public tasks::dialogs::ItasksUser
{
public:
    // What would have been shown, oldest first.
    QStringList Shown;          // "title|text" of every box answered here
    QStringList Errors;         // the message of every error box
    QStringList Reminders;      // "title|text" of every reminder
    std::vector<tasks::dialogs::TtasksReminderActions> ReminderActions; // what each offered
    int Beeps = 0;
    QStringList OfferedFolders; // the folder each file dialog opened in

    // Each taken once, by the next box, file dialog or dialog of ours.
    void SetNextAnswer(QMessageBox::StandardButton answer) { FAnswers.push_back(answer); }
    void SetNextFileName(const QString &fileName) { FFileNames.push_back(fileName); } // empty cancels; relative is in the offered folder; saved or opened
    void SetNextDialogHandler(std::function<int(QDialog *)> handler) { FDialogHandlers.push_back(std::move(handler)); } // gets the open dialog, returns its result
    void ForgetAnswers();

    bool Unattended = false;
    bool RemindersOnScreen = false; // reminders go on to the tray, the desktop's service or our note

    QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override;
    QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override;
    QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override;
    int Exec(QDialog *dialog) override;
    void Error(QWidget *parent, const QString &message) override;
    void Beep() override;
    void Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                const std::function<void()> &clicked, const tasks::dialogs::TtasksReminderActions &actions) override;

private:
    std::deque<QMessageBox::StandardButton> FAnswers;
    std::deque<QString> FFileNames;
    std::deque<std::function<int(QDialog *)>> FDialogHandlers;
};

// Watches, while it lives, for a real message box, as the person at the screen would: the first one
// shown is read and then answered with a click on its `press` button (closed when it has none).
// `seen` runs once the box is read, while it is still up.
class TMessageBoxWatch
{
public:
    explicit TMessageBoxWatch(QMessageBox::StandardButton press, std::function<void()> seen = {});
    void Stop() { FLook.stop(); }

    QString Caption; // empty until a box was seen
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;

private:
    QTimer FLook;
};

// A DataFolderTest for code with windows: everything it shows goes to a fresh stand-in user.
class UiTest : public DataFolderTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    TStandInUser FUser;
    QStringList &FErrors = FUser.Errors; // what the error box would have shown
};

class TfrmTaskList;
class QTreeView;
class QTabBar;
// What the list shows, top to bottom; with includeHidden, every loaded task, those a tab or a
// search hides too.
QStringList ListedSummaries(TfrmTaskList &form, bool includeHidden = false);
QStringList TabCaptions(TfrmTaskList &form);
QTreeView *TaskTree(TfrmTaskList &form);
QTabBar *GroupTabs(TfrmTaskList &form);
int RowOfSummary(TfrmTaskList &form, const QString &summary); // -1 when not shown
// The view's row of a shown task (the list's row is form.ListModel()->ListRow of it); a task that
// is not there fails the test with its summary.
int ListedRow(TfrmTaskList &form, const QString &summary);
// What a person does with the mouse on a row's cell, as the window system delivers it.
void ClickRow(TfrmTaskList &form, const QString &summary, int column = 1, Qt::KeyboardModifiers modifiers = {});
void DoubleClickRow(TfrmTaskList &form, const QString &summary, int column = 1);
// Right click on the row (the context menu event the platform sends for it), then a click on the
// named item of the menu that opens.
void ChooseFromRowMenu(TfrmTaskList &form, const QString &summary, const char *item);

// A control by objectName and type; a missing one fails the test with its name instead of crashing it.
template <typename T = QWidget>
T *Find(const QObject &root, const char *name)
{
    T *found = root.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}
