#pragma once

#include "tasks_tags.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTreeView;
class TtasksSettings;
class ItasksWriteRecorder;

// The program settings and the tag list. Settings change on OK only; tag edits are stored at once.
class TfrmSettings : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSettings(QWidget *parent = nullptr);
    ~TfrmSettings() override;

    void LoadSettings();
    void StoreSettings();

    // The tag editor
    void ResetTagEditing();
    void NewTag();
    void EditTag(const QString &id);
    void SaveTag();
    void DeleteTagById(const QString &id);
    void LoadTagList();
    void UpdateTagButtons();
    void ShowTagEditor(bool visible);

    // The colour chosen in the editor; a code outside the list gets an entry of its own.
    qint32 SelectedColor() const;
    void SelectColor(qint32 code);

    bool EditingTag() const { return FEditingTag; }
    bool CreatingTag() const { return FCreatingTag; }
    QString EditedTagId() const { return FEditedTagId; }
    ItasksTagsControlerRef TagsControler() const { return FTagsControler; }
    // A tag's delete becomes a step that can be undone.
    void SetRecorder(ItasksWriteRecorder *recorder) { FRecorder = recorder; }

public slots:
    void btnApplicationUpdatesClick();
    void btnSyncClick();
    void btnNewTagClick();
    void btnSaveTagClick();
    void btnDeleteTagClick();
    void btnCancelTagClick();
    void vtTagsListClick();
    void vtTagsListDblClick();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetupUi();
    void ConnectHandlers();
    void FormCreate();
    void FormShow();
    void FormDestroy();

    QPushButton *btnApplicationUpdates = nullptr;
    QCheckBox *cbxCloseMinimizes = nullptr;
    QCheckBox *cbxRemindCatchUp = nullptr;
    QCheckBox *cbxRemindSound = nullptr;
    QComboBox *cbxRemindDefault = nullptr; // new tasks' "Remind" choice
    QSpinBox *edNightHoursFrom = nullptr;
    QSpinBox *edNightHoursTo = nullptr;
    QSpinBox *edTimeGranularity = nullptr;
    QComboBox *cbDefaultDueDateTime = nullptr;
    QComboBox *cbApplicationTheme = nullptr;
    QLabel *lblConfigFile = nullptr;
    QLabel *lblDBFile = nullptr;
    QPushButton *btnNewTag = nullptr;
    QPushButton *btnSaveTag = nullptr;
    QPushButton *btnDeleteTag = nullptr;
    QPushButton *btnCancelTag = nullptr;
    QFrame *pnlTagsEdit = nullptr;
    QLabel *lblEditTag = nullptr;
    QLineEdit *edTagTitle = nullptr;
    QComboBox *edTagColor = nullptr;
    QTreeView *vtTagsList = nullptr;
    QPushButton *btnSync = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    ItasksTagsControlerRef FTagsControler;
    bool FEditingTag = false;
    bool FCreatingTag = false;
    QString FEditedTagId;
    bool FListPressed = false; // the release that ends a double click is no click of its own
    bool FThemePicked = false; // a theme chosen or typed by the user, not just shown
    ItasksWriteRecorder *FRecorder = nullptr;
};

// Runs the window on the program settings; true when it was closed with OK (the settings are then
// stored in memory and in the settings file).
bool ShowSettingsDialog(TtasksSettings &settings, QWidget *parent = nullptr, ItasksWriteRecorder *recorder = nullptr);
