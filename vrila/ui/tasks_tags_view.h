#pragma once

#include "tasks_tags.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QPointer>
#include <QTreeView>
#include <map>
#include <memory>
#include <vector>

class QTabBar;
class TtasksTagsModel;

// The colour of each id the comma text lists, in its order: an invalid colour where the controller
// holds no such tag. None for an empty text.
QList<QColor> TagColorsOf(const ItasksTagsControler &tags, const QString &ids, const QPalette &palette);
// Checks the tags whose ids the comma text lists, in any letter case, and unchecks the others.
void CheckTagsOf(ItasksTagsControler &tags, const QString &ids);
// The ids of the checked tags, in the controller's order.
QStringList CheckedTagIds(const ItasksTagsControler &tags);

// Fills the tab bar anew from the tags table: "ALL", then a tab for each tag with the tag's id as its
// data. The tag shown stays shown wherever its tab moves; when it is gone, "ALL" is shown. The tab
// bar sends no signal meanwhile.
void FillTagTabs(QTabBar &tabs, ItasksTagsControler &tags);
// The tag whose tab is shown; null for "ALL".
TtasksTag *ShownTabTag(const QTabBar &tabs, const ItasksTagsControler *tags);

class TtasksTagsVirtualTreeControler : public TtasksTagsAbstractControler
{
public:
    explicit TtasksTagsVirtualTreeControler(QTreeView *tree);
    ~TtasksTagsVirtualTreeControler() override;

    TtasksTag *AddTag(const QString &id) override;
    void DeleteTag(const QString &id) override;
    void Clear() override;
    void UncheckAll() override {}
    TtasksTag *GetTag(const QString &id) const override;
    TtasksTag *GetTagByIndex(int index) const override;
    int Count() const override;
    TtasksTag *GetSelectedTag() const override;
    QString TagIdsToTitles(const QString &ids) const override;

    // What the tree shows, asked for when it paints.
    virtual int ColumnCount() const { return 2; }
    virtual QString DoGetText(TtasksTagNode *node, int column) const;
    virtual QColor DoPaintText(TtasksTagNode *node) const;
    virtual void DoChecked(TtasksTagNode *node);

    TtasksTag *TagOfNode(const TtasksTagNode *node) const;
    int RowOfNode(const TtasksTagNode *node) const;
    TtasksTagNode *NodeAt(int row) const;
    int NodeCount() const { return static_cast<int>(FNodes.size()); }
    QTreeView *Tree() const { return FTree; }
    // Repaints wherever the node is shown.
    void NodeChanged(const TtasksTagNode *node);

protected:
    virtual void SetupTree();
    virtual std::unique_ptr<TtasksTagNode> CreateNode(TtasksTag *tag);

    std::map<QString, std::unique_ptr<TtasksTag>> FTagsById;
    std::map<const TtasksTagNode *, TtasksTag *> FTagsByNode;
    QPointer<QTreeView> FTree; // the window's; it may go before the last reference does
    std::vector<std::unique_ptr<TtasksTagNode>> FNodes;
    std::unique_ptr<TtasksTagsModel> FModel; // ours, so it outlives a tree that goes first
};

class TtasksTagsChecklist : public TtasksTagsVirtualTreeControler
{
public:
    explicit TtasksTagsChecklist(QTreeView *tree);
    void UncheckAll() override;
    QString DoGetText(TtasksTagNode *node, int column) const override;
    QColor DoPaintText(TtasksTagNode *node) const override;
    void DoChecked(TtasksTagNode *node) override;
};

class TtasksTagsView : public TtasksTagsVirtualTreeControler
{
public:
    explicit TtasksTagsView(QTreeView *tree);
    int ColumnCount() const override { return 1; }
    QString DoGetText(TtasksTagNode *node, int column) const override;
    QColor DoPaintText(TtasksTagNode *node) const override;

protected:
    std::unique_ptr<TtasksTagNode> CreateNode(TtasksTag *tag) override;
};

// The model behind a tag tree: it keeps no text, every cell is asked of the controller.
class TtasksTagsModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TtasksTagsModel(TtasksTagsVirtualTreeControler *owner, QObject *parent = nullptr)
        : QAbstractItemModel(parent), FOwner(owner) {}

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &) const override { return QModelIndex(); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void BeginInsert(int row) { beginInsertRows(QModelIndex(), row, row); }
    void EndInsert() { endInsertRows(); }
    void BeginRemove(int row) { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemove() { endRemoveRows(); }
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    void RowChanged(int row);

private:
    TtasksTagsVirtualTreeControler *FOwner;
};

