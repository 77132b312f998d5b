#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QDateTime>
#include <QPalette>
#include <QPointer>
#include <QTreeView>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTreeView;
class TtasksTagsVirtualTreeControler;

struct TtasksTagNode
{
    Qt::CheckState CheckState = Qt::Unchecked;
    bool HasCheckBox = true;
};

class TtasksTag
{
public:
    bool Checked() const { return FChecked; }
    // Writes the node's check mark directly; no tree event follows.
    void SetChecked(bool value);

    QString tagid;
    TtasksTagNode *node = nullptr;
    QString title;
    qint32 color = 0; // 0x00BBGGRR, or 0xFF0000nn for system colour nn
    qint32 image = 0;
    QDateTime createddt;

private:
    bool FChecked = false;
    friend class TtasksTagsVirtualTreeControler;
    TtasksTagsVirtualTreeControler *FOwner = nullptr;
};

using TtasksTagNewEvent = std::function<bool(QObject *aSender, TtasksTag *aTag, QString &aId)>;
using TtasksTagUpdateEvent = std::function<bool(QObject *aSender, TtasksTag *aTag)>;
using TtasksTagDeleteEvent = std::function<bool(QObject *aSender, TtasksTag *aTag)>;

// A window manages the tags of one tree through this interface and holds it by shared
// reference only: the last reference destroys the controller and its tags.
class ItasksTagsControler
{
public:
    virtual ~ItasksTagsControler() = default;

    // Handlers are identified by the object that added them.
    virtual void AddTagNewHandler(const void *owner, TtasksTagNewEvent handler) = 0;
    virtual void RemoveTagNewHandler(const void *owner) = 0;
    virtual void AddTagDeleteHandler(const void *owner, TtasksTagDeleteEvent handler) = 0;
    virtual void RemoveTagDeleteHandler(const void *owner) = 0;
    virtual void AddTagUpdateHandler(const void *owner, TtasksTagUpdateEvent handler) = 0;
    virtual void RemoveTagUpdateHandler(const void *owner) = 0;

    virtual TtasksTag *AddTag(const QString &id) = 0;
    virtual void DeleteTag(const QString &id) = 0;
    virtual void Clear() = 0;
    virtual void UncheckAll() = 0;
    virtual TtasksTag *GetTag(const QString &id) const = 0;
    virtual TtasksTag *GetTagByIndex(int index) const = 0;
    virtual int Count() const = 0;
    virtual TtasksTag *GetSelectedTag() const = 0;
    virtual QString TagIdsToTitles(const QString &ids) const = 0;
};
using ItasksTagsControlerRef = std::shared_ptr<ItasksTagsControler>;

class TtasksTagsAbstractControler : public ItasksTagsControler
{
public:
    void AddTagNewHandler(const void *owner, TtasksTagNewEvent handler) override;
    void RemoveTagNewHandler(const void *owner) override;
    void AddTagDeleteHandler(const void *owner, TtasksTagDeleteEvent handler) override;
    void RemoveTagDeleteHandler(const void *owner) override;
    void AddTagUpdateHandler(const void *owner, TtasksTagUpdateEvent handler) override;
    void RemoveTagUpdateHandler(const void *owner) override;

protected:
    std::vector<std::pair<const void *, TtasksTagNewEvent>> FNewHandlers;
    std::vector<std::pair<const void *, TtasksTagDeleteEvent>> FDeleteHandlers;
    std::vector<std::pair<const void *, TtasksTagUpdateEvent>> FUpdateHandlers;
};

class TtasksTagsModel;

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

// A colour code as a colour: 0x00BBGGRR, or a system colour index when the top byte is 255.
QColor ColorFromCode(qint32 code, const QPalette &palette);
// Splits a comma text the way delimited lists are read: quotes group, blanks separate too.
QStringList SplitCommaText(const QString &text);
QString JoinCommaText(const QStringList &items);

// Fills a controller from the tags table ("select * from tags order by title, createddt asc").
void LoadTags(ItasksTagsControler &controler, const std::function<void(TtasksTag *)> &onTag = {});
