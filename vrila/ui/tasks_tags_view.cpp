/*
 * Provides a flat Qt item model over a set of tags for tree views, with a checklist variant and a
 * plain list variant. The controller owns the tags in FTagsById and the row nodes in FNodes, which
 * keeps insertion order. Tags and nodes are linked both ways through tag->node and FTagsByNode.
 * TtasksTagsModel reads rows through the controller's NodeAt and TagOfNode and calls the virtual
 * DoGetText, DoPaintText and DoChecked hooks, which the checklist and the plain view override.
 * Free functions apply a task's comma-separated list of tag ids to a controller and fill a tab bar
 * with an "ALL" tab followed by one tab per tag.
 */
#include "tasks_tags_view.h"

#include "tasks_themes.h"

#include "qor_errors.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTreeView>
#include <algorithm>

// ---- TtasksTagsVirtualTreeControler

TtasksTagsVirtualTreeControler::TtasksTagsVirtualTreeControler(QTreeView *tree) : FTree(tree)
{
    // The model is created here but attached to the tree only by SetupTree, which each subclass
    // calls from its own constructor.
    FModel = std::make_unique<TtasksTagsModel>(this);
}

TtasksTagsVirtualTreeControler::~TtasksTagsVirtualTreeControler()
{
    // The model is detached only if the tree still shows it, so the tree never points at the
    // destroyed model. A tree showing some other model is left alone.
    if (FTree && FTree->model() == FModel.get())
        FTree->setModel(nullptr);
}

void TtasksTagsVirtualTreeControler::SetupTree()
{
    FTree->setModel(FModel.get());
    FTree->setRootIsDecorated(false);
    FTree->setUniformRowHeights(true);
    FTree->setHeaderHidden(true);
    FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTree->setAlternatingRowColors(true);
    FTree->header()->setStretchLastSection(true);
    // When ColumnCount is 2, column 0 is fixed at 25 px and the stretched last section takes the
    // rest of the width.
    if (ColumnCount() == 2) {
        FTree->header()->setSectionResizeMode(0, QHeaderView::Fixed);
        FTree->header()->resizeSection(0, 25);
    }
}

std::unique_ptr<TtasksTagNode> TtasksTagsVirtualTreeControler::CreateNode(TtasksTag *)
{
    auto node = std::make_unique<TtasksTagNode>();
    // Base nodes carry a checkbox; TtasksTagsView overrides this and creates nodes without one.
    node->HasCheckBox = true;
    return node;
}

TtasksTag *TtasksTagsVirtualTreeControler::AddTag(const QString &id)
{
    // A duplicate id throws before anything has changed.
    if (FTagsById.count(id))
        throw EqorError(QStringLiteral("Duplicate tag id %1").arg(id), "EListError");
    auto tag = std::make_unique<TtasksTag>();
    tag->tagid = id;
    // The callback passed to Own refreshes the tag's row through NodeChanged.
    Own(tag.get(), [this](const TtasksTagNode *node) { NodeChanged(node); });
    TtasksTag *result = tag.get();
    FTagsById.emplace(id, std::move(tag));
    auto node = CreateNode(result);
    // The tag and its node are linked both ways before the row is announced, so the model finds
    // the tag when the view asks for the new row.
    result->node = node.get();
    FTagsByNode.emplace(node.get(), result);
    // New rows always go at the end.
    const int row = static_cast<int>(FNodes.size());
    FModel->BeginInsert(row);
    FNodes.push_back(std::move(node));
    FModel->EndInsert();
    return result;
}

void TtasksTagsVirtualTreeControler::DeleteTag(const QString &id)
{
    auto it = FTagsById.find(id);
    if (it == FTagsById.end())
        return;
    TtasksTagNode *node = it->second->node;
    const int row = RowOfNode(node);
    // FTagsByNode is cleared before the row is removed, and data() returns nothing for a node
    // without a tag, so the view never shows a stale tag during the removal.
    FTagsByNode.erase(node);
    if (row >= 0) {
        FModel->BeginRemove(row);
        FNodes.erase(FNodes.begin() + row);
        FModel->EndRemove();
    }
    // The tag itself, owned by FTagsById, is destroyed last.
    FTagsById.erase(it);
}

void TtasksTagsVirtualTreeControler::Clear()
{
    // One reset notifies the view once, however many tags there are, instead of once per removed
    // row.
    FModel->BeginReset();
    FNodes.clear();
    FTagsByNode.clear();
    FTagsById.clear();
    FModel->EndReset();
}

TtasksTag *TtasksTagsVirtualTreeControler::GetTag(const QString &id) const
{
    auto it = FTagsById.find(id);
    return it == FTagsById.end() ? nullptr : it->second.get();
}

TtasksTag *TtasksTagsVirtualTreeControler::GetTagByIndex(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    // Indexes follow the iteration order of FTagsById, which need not be the row order in the
    // view.
    auto it = FTagsById.begin();
    std::advance(it, index);
    return it->second.get();
}

int TtasksTagsVirtualTreeControler::Count() const
{
    return static_cast<int>(FTagsById.size());
}

TtasksTag *TtasksTagsVirtualTreeControler::GetSelectedTag() const
{
    if (!FTree || !FTree->selectionModel())
        return nullptr;
    QModelIndexList rows = FTree->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // When several rows are selected, the topmost one is returned, whatever order they were
    // selected in.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return TagOfNode(NodeAt(rows.first().row()));
}

QString TtasksTagsVirtualTreeControler::TagIdsToTitles(const QString &ids) const
{
    std::vector<std::pair<QString, QString>> known;
    known.reserve(FTagsById.size());
    // Each title is paired with its id for TagTitlesOf.
    for (const auto &[id, tag] : FTagsById)
        known.emplace_back(id, tag->title);
    return TagTitlesOf(ids, known);
}

// The base hooks show no text, give an invalid colour (which the model turns into no foreground),
// and ignore checks.
QString TtasksTagsVirtualTreeControler::DoGetText(TtasksTagNode *, int) const
{
    return QString();
}

QColor TtasksTagsVirtualTreeControler::DoPaintText(TtasksTagNode *) const
{
    return QColor();
}

void TtasksTagsVirtualTreeControler::DoChecked(TtasksTagNode *) {}

TtasksTag *TtasksTagsVirtualTreeControler::TagOfNode(const TtasksTagNode *node) const
{
    auto it = FTagsByNode.find(node);
    return it == FTagsByNode.end() ? nullptr : it->second;
}

int TtasksTagsVirtualTreeControler::RowOfNode(const TtasksTagNode *node) const
{
    // A linear search over the rows; it returns -1 for a node that is not in the list.
    for (size_t i = 0; i < FNodes.size(); ++i)
        if (FNodes[i].get() == node)
            return static_cast<int>(i);
    return -1;
}

TtasksTagNode *TtasksTagsVirtualTreeControler::NodeAt(int row) const
{
    return row >= 0 && row < NodeCount() ? FNodes[static_cast<size_t>(row)].get() : nullptr;
}

void TtasksTagsVirtualTreeControler::NodeChanged(const TtasksTagNode *node)
{
    // RowChanged ignores the -1 that RowOfNode gives for a node no longer listed.
    FModel->RowChanged(RowOfNode(node));
}

// ---- TtasksTagsChecklist

TtasksTagsChecklist::TtasksTagsChecklist(QTreeView *tree) : TtasksTagsVirtualTreeControler(tree)
{
    SetupTree();
}

void TtasksTagsChecklist::UncheckAll()
{
    // Every tag that has a row is unchecked.
    for (const auto &[node, tag] : FTagsByNode)
        tag->SetChecked(false);
}

QString TtasksTagsChecklist::DoGetText(TtasksTagNode *node, int column) const
{
    const TtasksTag *tag = TagOfNode(node);
    // The checklist puts the title in column 1; column 0 carries only the checkbox.
    return tag && column == 1 ? tag->title : QString();
}

QColor TtasksTagsChecklist::DoPaintText(TtasksTagNode *node) const
{
    const TtasksTag *tag = TagOfNode(node);
    // Drawn readable on the list's base; the stored colour stays as it is.
    return tag && FTree ? ReadableOn(ColorFromCode(tag->color, FTree->palette()), FTree->palette().color(QPalette::Base)) : QColor();
}

void TtasksTagsChecklist::DoChecked(TtasksTagNode *node)
{
    // The check state is toggled whatever value the view passed; the model refreshes the row
    // afterwards.
    if (TtasksTag *tag = TagOfNode(node))
        tag->SetChecked(!tag->Checked());
}

// ---- TtasksTagsView

TtasksTagsView::TtasksTagsView(QTreeView *tree) : TtasksTagsVirtualTreeControler(tree)
{
    SetupTree();
}

std::unique_ptr<TtasksTagNode> TtasksTagsView::CreateNode(TtasksTag *)
{
    auto node = std::make_unique<TtasksTagNode>();
    node->HasCheckBox = false;
    return node;
}

QString TtasksTagsView::DoGetText(TtasksTagNode *node, int column) const
{
    const TtasksTag *tag = TagOfNode(node);
    // The plain view has no checkbox, so the title sits in column 0.
    return tag && column == 0 ? tag->title : QString();
}

QColor TtasksTagsView::DoPaintText(TtasksTagNode *node) const
{
    const TtasksTag *tag = TagOfNode(node);
    // Drawn readable on the list's base; the stored colour stays as it is.
    return tag && FTree ? ReadableOn(ColorFromCode(tag->color, FTree->palette()), FTree->palette().color(QPalette::Base)) : QColor();
}

// ---- TtasksTagsModel

QModelIndex TtasksTagsModel::index(int row, int column, const QModelIndex &parent) const
{
    // The list is flat: no index has children, and an out-of-range row or column gives an invalid
    // index.
    if (parent.isValid() || row < 0 || row >= FOwner->NodeCount() || column < 0 || column >= FOwner->ColumnCount())
        return QModelIndex();
    return createIndex(row, column);
}

int TtasksTagsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FOwner->NodeCount();
}

int TtasksTagsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FOwner->ColumnCount();
}

QVariant TtasksTagsModel::data(const QModelIndex &index, int role) const
{
    TtasksTagNode *node = FOwner->NodeAt(index.row());
    // A row whose node has lost its tag shows nothing in any role.
    if (!node || !FOwner->TagOfNode(node))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FOwner->DoGetText(node, index.column());
    case Qt::AccessibleTextRole:
        return FOwner->TagOfNode(node)->title;
    case Qt::ForegroundRole: {
        const QColor color = FOwner->DoPaintText(node);
        return color.isValid() ? QVariant(color) : QVariant();
    }
    case Qt::CheckStateRole:
        if (index.column() == 0 && node->HasCheckBox)
            return node->CheckState;
        return QVariant();
    default:
        return QVariant();
    }
}

bool TtasksTagsModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    TtasksTagNode *node = FOwner->NodeAt(index.row());
    // The value passed in is ignored: an accepted change toggles the state through DoChecked.
    if (role != Qt::CheckStateRole || !node || !node->HasCheckBox || index.column() != 0)
        return false;
    FOwner->DoChecked(node);
    RowChanged(index.row());
    return true;
}

Qt::ItemFlags TtasksTagsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TtasksTagNode *node = FOwner->NodeAt(index.row());
    if (index.column() == 0 && node && node->HasCheckBox)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TtasksTagsModel::RowChanged(int row)
{
    if (row < 0)
        return;
    // The range covers every column of the row.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- a task's comma list of tag ids against a controller

QList<QColor> TagColorsOf(const ItasksTagsControler &tags, const QString &ids, const QPalette &palette)
{
    QList<QColor> colors;
    // An empty list gives no colours; splitting it would give one empty id.
    if (ids.isEmpty())
        return colors;
    for (const QString &id : ids.split(QLatin1Char(','))) {
        const TtasksTag *tag = tags.GetTag(id);
        // An unknown id keeps its place with an invalid colour, so the colours line up with the
        // ids. For example, "a,x,b" with x unknown gives three entries, the middle one invalid.
        colors << (tag ? ColorFromCode(tag->color, palette) : QColor());
    }
    return colors;
}

void CheckTagsOf(ItasksTagsControler &tags, const QString &ids)
{
    tags.UncheckAll();
    // Tags not listed end up unchecked. Ids match in any letter case, and empty ids from extra
    // commas are dropped.
    const QStringList listed = ids.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (int i = 0; i < tags.Count(); ++i) {
        TtasksTag *tag = tags.GetTagByIndex(i);
        tag->SetChecked(listed.contains(tag->tagid, Qt::CaseInsensitive));
    }
}

QStringList CheckedTagIds(const ItasksTagsControler &tags)
{
    QStringList ids;
    for (int i = 0; i < tags.Count(); ++i) {
        const TtasksTag *tag = tags.GetTagByIndex(i);
        // Ids come out in GetTagByIndex order, not in the order they were checked.
        if (tag->Checked())
            ids << tag->tagid;
    }
    return ids;
}

// ---- the main window's tag tabs

void FillTagTabs(QTabBar &tabs, ItasksTagsControler &tags)
{
    const int current = tabs.currentIndex();
    // The current tab's tag id is remembered so that tag can be selected again after the rebuild;
    // the "ALL" tab carries no id.
    const QString shownId = current < 0 ? QString() : tabs.tabData(current).toString();
    {
        // QTabBar lays out every visible tab on each tab added or removed, so thousands of tags
        // took seconds. Tabs are removed and added hidden and shown together, laid out once.
        const QSignalBlocker blocker(&tabs);
        // Tab 0 is always "ALL" and is kept; only the tabs after it are rebuilt.
        if (tabs.count() == 0)
            tabs.addTab(QStringLiteral("ALL"));
        // Tab 0 is selected first so the current index stays valid while the other tabs go.
        // Signals are blocked, so no currentChanged fires partway through.
        tabs.setCurrentIndex(0);
        for (int i = tabs.count() - 1; i > 0; --i)
            tabs.setTabVisible(i, false);
        for (int i = tabs.count() - 1; i > 0; --i)
            tabs.removeTab(i);
        tabs.setTabText(0, QStringLiteral("ALL"));
        tabs.setTabData(0, QVariant());
        // If the previously shown tag is gone, the bar ends up on "ALL".
        int shown = 0;
        LoadTags(tags, [&tabs, &shownId, &shown](TtasksTag *tag) {
            QString caption = tag->title;
            // Each & is doubled so a title shows it literally instead of as a mnemonic. For
            // example, "R&D" displays as "R&D".
            const int index = tabs.addTab(caption.replace(QLatin1Char('&'), QLatin1String("&&")));
            tabs.setTabVisible(index, false);
            tabs.setTabData(index, tag->tagid);
            if (!shownId.isEmpty() && tag->tagid == shownId)
                shown = index;
        });
        for (int i = 1; i < tabs.count(); ++i)
            tabs.setTabVisible(i, true);
        // The index is set while signals are still blocked, so no currentChanged is emitted for
        // it.
        tabs.setCurrentIndex(shown);
    }
    // A hidden tab bar does not tell its layout that it grew.
    tabs.updateGeometry();
}

TtasksTag *ShownTabTag(const QTabBar &tabs, const ItasksTagsControler *tags)
{
    const int index = tabs.currentIndex();
    if (index < 0 || !tags)
        return nullptr;
    const QString id = tabs.tabData(index).toString();
    // "ALL" has no id and gives null; a tag deleted since the tabs were filled also gives null.
    return id.isEmpty() ? nullptr : tags->GetTag(id);
}
