/*
 * Builds the settings dialog and runs it. A scrolling left column holds updates, behaviour,
 * reminders, due-date rules, theme, file paths and backups. The right column holds the tag list
 * with an inline tag editor. ShowSettingsDialog constructs the form, which runs SetupUi,
 * ConnectHandlers and FormCreate in that order. It then copies the tasks:: settings into the
 * controls with LoadSettings and runs the dialog. On OK it writes the controls back with
 * StoreSettings and saves. Each non-spontaneous show refills the theme list and the tag list. Tag
 * editing is a small state machine held in FEditingTag, FCreatingTag and FEditedTagId. The button
 * states, the event filter and keyPressEvent all follow it.
 */
#include "tasks_form_settings.h"

#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_backups_view.h"
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_errors.h"
#include "tasks_remind.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_sync_page.h"
#include "tasks_tags_view.h"
#include "tasks_themes.h"
#include "tasks_undo.h"
#include "tasks_update_check.h"
#include "tasks_window_place.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

namespace {
// Children of the box inherit this bold font, which is why the controls placed in a section go
// through Plain.
QGroupBox *MakeSection(QWidget *parent, const QString &name, const QString &title)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    QFont bold = box->font();
    bold.setBold(true);
    box->setFont(bold);
    return box;
}

// Section titles are bold; what they hold is not.
template <typename T>
T *Plain(T *widget)
{
    QFont font = widget->font();
    font.setBold(false);
    widget->setFont(font);
    return widget;
}

// With auto-default off, a focused button does not claim Enter for itself; Enter goes on to the
// dialog, where keyPressEvent or the default OK button handles it.
QPushButton *MakeButton(QWidget *parent, const QString &name, const QString &caption, const QString &glyph)
{
    auto *button = Plain(new QPushButton(Glyph(glyph), caption, parent));
    button->setObjectName(name);
    button->setAccessibleName(caption);
    button->setAutoDefault(false);
    return button;
}

QSpinBox *MakeSpin(QWidget *parent, const QString &name, int minimum, int maximum)
{
    auto *spin = Plain(new QSpinBox(parent));
    spin->setObjectName(name);
    // The due-date rules need an hour of the day and a step of at least one minute.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(1);
    return spin;
}

// With no completer, typing is not completed to a list entry; the text stays exactly as typed.
QComboBox *MakeEditableList(QWidget *parent, const QString &name)
{
    auto *list = Plain(new QComboBox(parent));
    list->setObjectName(name);
    list->setEditable(true);
    // What is typed stays typed: it is not added to the list.
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    return list;
}

// A label names its control, for the eye and for assistive technology.
QLabel *LabelFor(QWidget *parent, const QString &caption, QWidget *control)
{
    auto *label = Plain(new QLabel(caption, parent));
    label->setBuddy(control);
    // Example: "Night Hours From:" becomes the accessible name "Night Hours From", and "S&ync..."
    // would lose its ampersand.
    QString name = caption;
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name.remove(QLatin1Char('&')));
    return label;
}

// A 16-pixel square of the colour; drawRect(0, 0, 15, 15) with a one-pixel pen lines exactly the
// outermost pixels, so even a colour close to the background shows an edge.
QIcon Swatch(const QColor &color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, 15, 15);
    return QIcon(pixmap);
}
} // namespace

// Order matters: the handlers need the widgets of SetupUi, and FormCreate builds the tag view over
// vtTagsList.
TfrmSettings::TfrmSettings(QWidget *parent) : QDialog(parent)
{
    SetupUi();
    ConnectHandlers();
    FormCreate();
}

TfrmSettings::~TfrmSettings()
{
    FormDestroy();
}

void TfrmSettings::SetupUi()
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    resize(747, 513);
    auto *root = new QVBoxLayout(this);
    // On a small screen or at a large scale the sections scroll; the strip with OK stays in view.
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("pnlSettingsBody"));
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 0, 0, 0);
    root->addWidget(ScrollingBody(body, this), 1);
    KeepWithinScreen(this);

    auto *left = new QWidget(body);
    // The left column has a fixed width, and the tags section gets stretch 1 below, so any extra
    // width of the window goes to the tags.
    left->setFixedWidth(375);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(left);

    QGroupBox *updates = MakeSection(left, QStringLiteral("gbApplicationUpdates"), QStringLiteral("Application Updates"));
    auto *updatesLayout = new QHBoxLayout(updates);
    btnApplicationUpdates =
        MakeButton(updates, QStringLiteral("btnApplicationUpdates"), QStringLiteral("Check Now!"), QStringLiteral("update_24"));
    updatesLayout->addWidget(btnApplicationUpdates);
    updatesLayout->addStretch(1);
    leftLayout->addWidget(updates);

    QGroupBox *behaviour = MakeSection(left, QStringLiteral("gbUIBehaviour"), QStringLiteral("UI Behaviour"));
    auto *behaviourLayout = new QVBoxLayout(behaviour);
    cbxCloseMinimizes = Plain(new QCheckBox(QStringLiteral("Close Minimizes The Application"), behaviour));
    cbxCloseMinimizes->setObjectName(QStringLiteral("cbxCloseMinimizes"));
    cbxCloseMinimizes->setAccessibleName(cbxCloseMinimizes->text());
    behaviourLayout->addWidget(cbxCloseMinimizes);
    leftLayout->addWidget(behaviour);

    QGroupBox *reminders = MakeSection(left, QStringLiteral("gbReminders"), QStringLiteral("Reminders"));
    auto *remindersLayout = new QVBoxLayout(reminders);
    // Each reminder checkbox gets its caption, minus any ampersand, as its accessible name and is
    // stacked in the Reminders section.
    const auto addSwitch = [&](const char *name, const QString &caption) {
        auto *box = Plain(new QCheckBox(caption, reminders));
        box->setObjectName(QLatin1String(name));
        box->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
        remindersLayout->addWidget(box);
        return box;
    };
    cbxRemindCatchUp = addSwitch("cbxRemindCatchUp", QStringLiteral("Announce Reminders Missed While Asleep Or Closed"));
    cbxRemindSound = addSwitch("cbxRemindSound", QStringLiteral("Play A Sound With Reminders"));
    cbxRemindDefault = Plain(new QComboBox(reminders));
    cbxRemindDefault->setObjectName(QStringLiteral("cbxRemindDefault"));
    auto *remindDefaultRow = new QFormLayout;
    remindDefaultRow->addRow(LabelFor(reminders, QStringLiteral("Remind New Tasks:"), cbxRemindDefault), cbxRemindDefault);
    remindersLayout->addLayout(remindDefaultRow);
    leftLayout->addWidget(reminders);

    QGroupBox *due = MakeSection(left, QStringLiteral("gbDueDateSettings"), QStringLiteral("Due Date Settings"));
    auto *dueLayout = new QFormLayout(due);
    edNightHoursFrom = MakeSpin(due, QStringLiteral("edNightHoursFrom"), 0, 23);
    edNightHoursTo = MakeSpin(due, QStringLiteral("edNightHoursTo"), 0, 23);
    edTimeGranularity = MakeSpin(due, QStringLiteral("edTimeGranularity"), 1, 1440);
    cbDefaultDueDateTime = MakeEditableList(due, QStringLiteral("cbDefaultDueDateTime"));
    // The row order is the stored number: LoadSettings selects by index and StoreSettings finds by
    // text. So "Unplanned" is 0 and "Tomorrow" is 3.
    cbDefaultDueDateTime->addItems({QStringLiteral("Unplanned"), QStringLiteral("1 Hour"), QStringLiteral("4 Hours"),
                                    QStringLiteral("Tomorrow"), QStringLiteral("Exact")});
    dueLayout->addRow(LabelFor(due, QStringLiteral("Night Hours From:"), edNightHoursFrom), edNightHoursFrom);
    dueLayout->addRow(LabelFor(due, QStringLiteral("Night Hours To:"), edNightHoursTo), edNightHoursTo);
    dueLayout->addRow(LabelFor(due, QStringLiteral("Time Granularity:"), edTimeGranularity), edTimeGranularity);
    dueLayout->addRow(LabelFor(due, QStringLiteral("Default Due DateTime:"), cbDefaultDueDateTime), cbDefaultDueDateTime);
    leftLayout->addWidget(due);

    QGroupBox *theme = MakeSection(left, QStringLiteral("gbTheme"), QStringLiteral("Theme"));
    auto *themeLayout = new QFormLayout(theme);
    cbApplicationTheme = MakeEditableList(theme, QStringLiteral("cbApplicationTheme"));
    themeLayout->addRow(LabelFor(theme, QStringLiteral("Application Theme:"), cbApplicationTheme), cbApplicationTheme);
    leftLayout->addWidget(theme);

    QGroupBox *files = MakeSection(left, QStringLiteral("gbFiles"), QStringLiteral("Files"));
    auto *filesLayout = new QFormLayout(files);
    lblConfigFile = Plain(new QLabel(files));
    lblConfigFile->setObjectName(QStringLiteral("lblConfigFile"));
    lblDBFile = Plain(new QLabel(files));
    lblDBFile->setObjectName(QStringLiteral("lblDBFile"));
    for (QLabel *path : {lblConfigFile, lblDBFile}) {
        path->setWordWrap(true);
        // Selectable, so the keyboard reaches the paths and they can be copied.
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        path->setFocusPolicy(Qt::StrongFocus);
    }
    filesLayout->addRow(LabelFor(files, QStringLiteral("Config File:"), lblConfigFile), lblConfigFile);
    filesLayout->addRow(LabelFor(files, QStringLiteral("DB File:"), lblDBFile), lblDBFile);
    leftLayout->addWidget(files);
    auto *backups = new TtasksBackupsPanel(left);
    // Stretch 1 lets the backups panel take the leftover height of the left column.
    leftLayout->addWidget(backups, 1);

    QGroupBox *tags = MakeSection(body, QStringLiteral("gbTags"), QStringLiteral("Tags"));
    auto *tagsLayout = new QVBoxLayout(tags);
    auto *tagButtons = new QHBoxLayout();
    btnNewTag = MakeButton(tags, QStringLiteral("btnNewTag"), QStringLiteral("New"), QStringLiteral("new_24"));
    btnSaveTag = MakeButton(tags, QStringLiteral("btnSaveTag"), QStringLiteral("Save"), QStringLiteral("save_24"));
    btnDeleteTag = MakeButton(tags, QStringLiteral("btnDeleteTag"), QStringLiteral("Delete"), QStringLiteral("delete_24"));
    btnCancelTag = MakeButton(tags, QStringLiteral("btnCancelTag"), QStringLiteral("Cancel"), QStringLiteral("cancel_24"));
    for (QPushButton *button : {btnNewTag, btnSaveTag, btnDeleteTag, btnCancelTag})
        tagButtons->addWidget(button);
    tagButtons->addStretch(1);
    tagsLayout->addLayout(tagButtons);

    pnlTagsEdit = Plain(new QFrame(tags));
    pnlTagsEdit->setObjectName(QStringLiteral("pnlTagsEdit"));
    pnlTagsEdit->setFrameShape(QFrame::StyledPanel);
    auto *editLayout = new QFormLayout(pnlTagsEdit);
    lblEditTag = new QLabel(QStringLiteral("Edit Tag"), pnlTagsEdit);
    lblEditTag->setObjectName(QStringLiteral("lblEditTag"));
    QFont bold = lblEditTag->font();
    bold.setBold(true);
    lblEditTag->setFont(bold);
    editLayout->addRow(lblEditTag);
    edTagTitle = new QLineEdit(pnlTagsEdit);
    edTagTitle->setObjectName(QStringLiteral("edTagTitle"));
    edTagColor = new QComboBox(pnlTagsEdit);
    edTagColor->setObjectName(QStringLiteral("edTagColor"));
    // Each choice carries its colour code as item data; SelectColor and SelectedColor look items
    // up by that code, not by name or row.
    for (const TtasksColorChoice &choice : TagColorChoices())
        edTagColor->addItem(Swatch(ColorFromCode(choice.code, palette())), choice.name, choice.code);
    editLayout->addRow(LabelFor(pnlTagsEdit, QStringLiteral("Title:"), edTagTitle), edTagTitle);
    editLayout->addRow(LabelFor(pnlTagsEdit, QStringLiteral("Color:"), edTagColor), edTagColor);
    tagsLayout->addWidget(pnlTagsEdit);

    vtTagsList = Plain(new QTreeView(tags));
    vtTagsList->setObjectName(QStringLiteral("vtTagsList"));
    vtTagsList->setAccessibleName(QStringLiteral("Tags"));
    tagsLayout->addWidget(vtTagsList, 1);
    columns->addWidget(tags, 1);

    auto *strip = new QFrame(this);
    strip->setObjectName(QStringLiteral("pnlButtons"));
    strip->setFixedHeight(49);
    auto *bottom = new QHBoxLayout(strip);
    bottom->setContentsMargins(0, 0, 0, 0);
    // The sync account has a page of its own; it stores with its own OK.
    btnSync = MakeButton(strip, QStringLiteral("btnSync"), QStringLiteral("S&ync..."), QStringLiteral("refresh_24"));
    btnSync->setAccessibleName(QStringLiteral("Sync"));
    bottom->addWidget(btnSync);
    bottom->addStretch(1);
    btnOK = MakeButton(strip, QStringLiteral("btnOK"), QStringLiteral("OK"), QStringLiteral("apply_24"));
    // OK is also built with auto-default off; as the default button it still takes Enter that
    // reaches the dialog.
    btnOK->setDefault(true);
    btnCancel = MakeButton(strip, QStringLiteral("btnCancel"), QStringLiteral("Cancel"), QStringLiteral("cancel_24"));
    bottom->addWidget(btnOK);
    bottom->addWidget(btnCancel);
    root->addWidget(strip);

    // Focus order across both columns and the bottom strip, including the backups panel's list and
    // restore button.
    QWidget *order[] = {btnApplicationUpdates, cbxCloseMinimizes, cbxRemindCatchUp, cbxRemindSound, cbxRemindDefault, edNightHoursFrom,
                        edNightHoursTo, edTimeGranularity, cbDefaultDueDateTime, cbApplicationTheme, lblConfigFile,
                        lblDBFile, backups->List(), backups->RestoreButton(), btnNewTag, btnSaveTag,
                        btnDeleteTag, btnCancelTag, edTagTitle, edTagColor, vtTagsList, btnSync, btnOK, btnCancel};
    // Starting at 1 links each neighbouring pair: the first entry to the second, the second to the
    // third, and so on through all 24 entries.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmSettings::ConnectHandlers()
{
    // OK only closes with Accepted; the values are stored afterwards by ShowSettingsDialog.
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    ConnectHandler(btnApplicationUpdates, &QPushButton::clicked, this, &TfrmSettings::btnApplicationUpdatesClick);
    ConnectHandler(btnSync, &QPushButton::clicked, this, &TfrmSettings::btnSyncClick);
    ConnectHandler(btnNewTag, &QPushButton::clicked, this, &TfrmSettings::btnNewTagClick);
    ConnectHandler(btnSaveTag, &QPushButton::clicked, this, &TfrmSettings::btnSaveTagClick);
    ConnectHandler(btnDeleteTag, &QPushButton::clicked, this, &TfrmSettings::btnDeleteTagClick);
    ConnectHandler(btnCancelTag, &QPushButton::clicked, this, &TfrmSettings::btnCancelTagClick);
    // Mouse events of a tree view arrive at its viewport, while key presses arrive at the view
    // itself, so both are filtered.
    vtTagsList->viewport()->installEventFilter(this);
    vtTagsList->installEventFilter(this);
    // Both come only from the user: the text the window opens with is no choice.
    connect(cbApplicationTheme, &QComboBox::activated, this, [this] { FThemePicked = true; });
    connect(cbApplicationTheme->lineEdit(), &QLineEdit::textEdited, this, [this] { FThemePicked = true; });
    // A restore brings back the tags of its day too.
    connect(&getBackups(), &TtasksBackups::Restored, this, [this] { RunHandler(this, [this] { ResetTagEditing(); LoadTagList(); }); });
}

void TfrmSettings::FormCreate()
{
    // The view starts empty; LoadTagList fills it when the dialog is shown.
    FTagsControler = std::make_shared<TtasksTagsView>(vtTagsList);
}

void TfrmSettings::FormDestroy()
{
    FTagsControler.reset();
}

void TfrmSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the show the program itself makes refreshes the form, not one the window system
    // reports. So FormShow does not run a second time, and it does not throw away a tag edit then.
    if (!event->spontaneous())
        RunHandler(this, [this] { FormShow(); });
}

void TfrmSettings::FormShow()
{
    btnOK->setFocus();
    // The text LoadSettings put in the editable box must survive the refill, because clear() would
    // also erase it.
    const QString typed = cbApplicationTheme->currentText();
    cbApplicationTheme->clear();
    cbApplicationTheme->addItems(ThemeNames());
    cbApplicationTheme->setEditText(typed);
    ResetTagEditing();
    // Reloading after the reset leaves the editor hidden, with New and Delete enabled.
    LoadTagList();
    UpdateTagButtons();
}

bool TfrmSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == vtTagsList->viewport()) {
        // Any click in the list, on a tag or beside, discards an open edit; a double click edits.
        if (event->type() == QEvent::MouseButtonPress) {
            // The flag makes a release count as a click only after a press in the list. Qt sends
            // press, release, double click, release. So the first release discards any edit, the
            // double click opens one, and the last release, with no press before it, leaves that
            // new edit open.
            FListPressed = true;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            // Mouse events still go on to the view below, so it keeps selecting the row the user
            // pressed.
            RunHandler(this, [this] { vtTagsListDblClick(); });
        } else if (event->type() == QEvent::MouseButtonRelease && FListPressed) {
            FListPressed = false;
            RunHandler(this, [this] { vtTagsListClick(); });
        }
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // From the keyboard: Enter or F2 on a tag edits it, unless a tag is already being edited:
        // then Enter saves that one (keyPressEvent).
        if (watched == vtTagsList && ((enter && !FEditingTag) || key == Qt::Key_F2)) {
            // The row the keyboard stands on is the one meant, even when the focus only just arrived.
            const QModelIndex current = vtTagsList->currentIndex();
            if (current.isValid())
                vtTagsList->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            RunHandler(this, [this] { vtTagsListDblClick(); });
            // Consumed, so the key reaches neither the view nor the dialog, whose default OK would
            // otherwise take Enter.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSettings::keyPressEvent(QKeyEvent *event)
{
    // While a tag is being edited, Enter and Escape belong to the tag editor, wherever the focus is
    // (OK takes Enter only when it has the focus itself); otherwise they are OK and Cancel.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool escape = event->key() == Qt::Key_Escape;
    if (FEditingTag && plain && (enter || escape)) {
        // Enter with the focus on the Cancel button cancels, matching the button the user is on.
        if (enter && focusWidget() != btnCancelTag)
            RunHandler(this, [this] { SaveTag(); });
        else
            RunHandler(this, [this] { ResetTagEditing(); });
        event->accept();
        return;
    }
    // Outside tag editing, QDialog maps Enter to the default OK and Escape to reject.
    QDialog::keyPressEvent(event);
}

// ---- settings

void TfrmSettings::LoadSettings()
{
    // Runs before the dialog is shown, so FormShow later finds the stored theme in the edit text
    // and keeps it.
    edNightHoursFrom->setValue(tasks::night_hours_from);
    edNightHoursTo->setValue(tasks::night_hours_to);
    cbApplicationTheme->setEditText(tasks::theme);
    // The stored number is the row of the list built in SetupUi.
    cbDefaultDueDateTime->setCurrentIndex(tasks::default_duedatetime);
    edTimeGranularity->setValue(tasks::time_granularity);
    cbxCloseMinimizes->setChecked(tasks::close_minimizes);
    cbxRemindCatchUp->setChecked(tasks::remind_catch_up);
    cbxRemindSound->setChecked(tasks::remind_sound);
    FillRemindChoice(cbxRemindDefault, RemindBeforeOfSetting(tasks::remind_default_before));
    lblConfigFile->setText(QDir::toNativeSeparators(getSettings().FileName())); // the file as opened
    lblDBFile->setText(PathFromSetting(tasks::db_file));
}

void TfrmSettings::StoreSettings()
{
    tasks::night_hours_from = edNightHoursFrom->value();
    tasks::night_hours_to = edNightHoursTo->value();
    tasks::time_granularity = edTimeGranularity->value();
    // The edit text, which may be a name typed by the user that ThemeNames does not offer.
    tasks::theme = cbApplicationTheme->currentText();
    // Once picked, even the default theme keeps its own colours instead of the desktop's.
    if (FThemePicked)
        tasks::theme_chosen = true;
    // Typed text that names no choice selects none.
    tasks::default_duedatetime = cbDefaultDueDateTime->findText(cbDefaultDueDateTime->currentText(), Qt::MatchFixedString);
    tasks::close_minimizes = cbxCloseMinimizes->isChecked();
    tasks::remind_catch_up = cbxRemindCatchUp->isChecked();
    tasks::remind_sound = cbxRemindSound->isChecked();
    // Unchanged, the text stays as the file has it, so a default written nowhere stays unwritten.
    if (ChosenRemindBefore(cbxRemindDefault) != RemindBeforeOfSetting(tasks::remind_default_before))
        tasks::remind_default_before = RemindBeforeSettingText(ChosenRemindBefore(cbxRemindDefault));
}

// ---- tags

void TfrmSettings::UpdateTagButtons()
{
    // Editing enables only Save and Cancel; otherwise only New and Delete are enabled.
    btnNewTag->setEnabled(!FEditingTag);
    btnDeleteTag->setEnabled(!FEditingTag);
    btnSaveTag->setEnabled(FEditingTag);
    btnCancelTag->setEnabled(FEditingTag);
}

void TfrmSettings::ShowTagEditor(bool visible)
{
    pnlTagsEdit->setVisible(visible);
    if (visible)
        edTagTitle->setFocus();
}

void TfrmSettings::ResetTagEditing()
{
    // The focus must not stay behind in the hidden editor or on a button about to be disabled.
    const bool focusLeaves = pnlTagsEdit->isAncestorOf(focusWidget()) || focusWidget() == btnSaveTag
                             || focusWidget() == btnCancelTag;
    FEditingTag = false;
    FCreatingTag = false;
    FEditedTagId.clear();
    ShowTagEditor(false);
    UpdateTagButtons();
    if (focusLeaves)
        vtTagsList->setFocus();
}

void TfrmSettings::NewTag()
{
    FCreatingTag = true;
    FEditingTag = true;
    // The id exists before the tag is stored, and FCreatingTag is passed to StoreTag with it.
    FEditedTagId = NewId();
    ShowTagEditor(true);
    lblEditTag->setText(QStringLiteral("Creating Tag"));
    // Selects the item with code 0, or adds a custom entry for it if no choice carries that code.
    SelectColor(0);
    edTagTitle->clear();
    edTagTitle->setFocus();
    UpdateTagButtons();
}

void TfrmSettings::EditTag(const QString &id)
{
    FEditingTag = true;
    FEditedTagId = id;
    ShowTagEditor(true);
    lblEditTag->setText(QStringLiteral("Editing Tag"));
    // The title and colour come from the tag the view holds under this id; the editor then takes
    // the focus.
    if (const TtasksTag *tag = FTagsControler->GetTag(id)) {
        SelectColor(tag->color);
        edTagTitle->setText(tag->title);
    }
    edTagTitle->setFocus();
    UpdateTagButtons();
}

void TfrmSettings::SaveTag()
{
    // Save can be reached from the button and from Enter in keyPressEvent; without an open edit
    // there is nothing to store.
    if (!FEditingTag)
        return;
    // The edited id, the title as typed and the colour code are passed together with whether the
    // tag is new.
    StoreTag(getDB(), FEditedTagId, edTagTitle->text(), SelectedColor(), FCreatingTag);
    // The list is reloaded before the reset, so it shows the stored title and colour.
    LoadTagList();
    ResetTagEditing();
}

void TfrmSettings::DeleteTagById(const QString &id)
{
    // With a recorder, the deletion runs through RecordTagDelete as a tag-delete step; without
    // one, it runs directly.
    if (FRecorder)
        FRecorder->RecordTagDelete(getDB(), id, [&] { DeleteTagAndLinks(getDB(), id); });
    else
        DeleteTagAndLinks(getDB(), id);
    // Reload and reset follow either path.
    LoadTagList();
    ResetTagEditing();
}

void TfrmSettings::LoadTagList()
{
    LoadTags(*FTagsControler);
    UpdateTagButtons();
}

qint32 TfrmSettings::SelectedColor() const
{
    // With no item selected the code is 0; otherwise it is the item's data narrowed to qint32.
    return edTagColor->currentIndex() < 0 ? 0 : static_cast<qint32>(edTagColor->currentData().toLongLong());
}

void TfrmSettings::SelectColor(qint32 code)
{
    int index = edTagColor->findData(code);
    // The added entry is found by findData the next time, so selecting the same unknown code twice
    // adds it only once.
    if (index < 0) {
        // A colour stored outside the list is kept, not turned into another one on save.
        const QColor color = ColorFromCode(code, palette());
        edTagColor->addItem(Swatch(color), QStringLiteral("Custom (%1)").arg(color.name()), code);
        index = edTagColor->count() - 1;
    }
    edTagColor->setCurrentIndex(index);
}

// ---- handlers

void TfrmSettings::btnApplicationUpdatesClick()
{
    CheckForUpdatesNow(this);
}

void TfrmSettings::btnNewTagClick()
{
    NewTag();
}

void TfrmSettings::btnSaveTagClick()
{
    SaveTag();
}

void TfrmSettings::btnDeleteTagClick()
{
    // Does nothing when no tag is selected.
    if (const TtasksTag *tag = FTagsControler->GetSelectedTag())
        DeleteTagById(tag->tagid);
}

void TfrmSettings::btnCancelTagClick()
{
    ResetTagEditing();
}

void TfrmSettings::vtTagsListClick()
{
    ResetTagEditing();
}

void TfrmSettings::vtTagsListDblClick()
{
    // With no tag selected, nothing is opened.
    if (const TtasksTag *tag = FTagsControler->GetSelectedTag())
        EditTag(tag->tagid);
}

void TfrmSettings::btnSyncClick()
{
    // Runs as its own dialog on the stack; whatever it stores does not depend on this dialog's OK
    // or Cancel.
    TfrmSyncPage page(this);
    tasks::dialogs::Exec(&page);
}

// The tasks:: values change only when the dialog ends with OK; Cancel returns false and leaves
// them untouched.
bool ShowSettingsDialog(TtasksSettings &settings, QWidget *parent, ItasksWriteRecorder *recorder)
{
    auto form = std::make_unique<TfrmSettings>(parent);
    form->SetRecorder(recorder);
    // Loaded before Exec, so the first show already finds the controls filled.
    form->LoadSettings();
    if (tasks::dialogs::Exec(form.get()) != QDialog::Accepted)
        return false;
    form->StoreSettings();
    // Saved at once, so the choices survive a restart; a failed write is shown, the choices still hold.
    RunHandler(form.get(), [&] { settings.Save(); });
    return true;
}
