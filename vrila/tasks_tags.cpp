/*
 * Holds the tags shown in a flat Qt tree view and serves them through an item model. The
 * controller keeps three containers in step: FTagsById owns the tags, FNodes owns one node per tag
 * in row order, and FTagsByNode maps each node back to its tag. TtasksTagsModel holds no data of
 * its own and asks the controller for each row, text, colour and check state, while the two
 * subclasses differ in which column shows the title and whether rows get a checkbox. Handler lists
 * keyed by an owner pointer, colour decoding, comma-list parsing and loading tags from the
 * database sit alongside.
 */
#include "tasks_tags.h"

#include "tasks_statements.h"

#include "tasks_db.h"

#include <QCollator>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTreeView>
#include <algorithm>

// ---- TtasksTag

void TtasksTag::SetChecked(bool value)
{
    FChecked = value;
    // A tag with no node only stores the flag; otherwise the node's state changes and the owner
    // emits dataChanged for its row, so the view repaints.
    if (node) {
        node->CheckState = value ? Qt::Checked : Qt::Unchecked;
        if (FOwner)
            FOwner->NodeChanged(node);
    }
}

// ---- handler lists

namespace {
template <typename List, typename Handler>
void AddHandler(List &list, const void *owner, Handler handler)
{
    // The same owner may be added more than once; each entry is kept.
    list.emplace_back(owner, std::move(handler));
}

template <typename List>
void RemoveHandler(List &list, const void *owner)
{
    // Only the first entry of that owner is removed, so an owner added twice must be removed
    // twice.
    auto it = std::find_if(list.begin(), list.end(), [owner](const auto &entry) { return entry.first == owner; });
    if (it != list.end())
        list.erase(it);
}
} // namespace

void TtasksTagsAbstractControler::AddTagNewHandler(const void *owner, TtasksTagNewEvent handler)
{
    AddHandler(FNewHandlers, owner, std::move(handler));
}
void TtasksTagsAbstractControler::RemoveTagNewHandler(const void *owner)
{
    RemoveHandler(FNewHandlers, owner);
}
void TtasksTagsAbstractControler::AddTagDeleteHandler(const void *owner, TtasksTagDeleteEvent handler)
{
    AddHandler(FDeleteHandlers, owner, std::move(handler));
}
void TtasksTagsAbstractControler::RemoveTagDeleteHandler(const void *owner)
{
    RemoveHandler(FDeleteHandlers, owner);
}
void TtasksTagsAbstractControler::AddTagUpdateHandler(const void *owner, TtasksTagUpdateEvent handler)
{
    AddHandler(FUpdateHandlers, owner, std::move(handler));
}
void TtasksTagsAbstractControler::RemoveTagUpdateHandler(const void *owner)
{
    RemoveHandler(FUpdateHandlers, owner);
}

// ---- TtasksTagsVirtualTreeControler

TtasksTagsVirtualTreeControler::TtasksTagsVirtualTreeControler(QTreeView *tree) : FTree(tree)
{
    FModel = std::make_unique<TtasksTagsModel>(this);
}

TtasksTagsVirtualTreeControler::~TtasksTagsVirtualTreeControler()
{
    // The view is detached before FModel is destroyed, but only while it still shows this model,
    // so a model that other code set on the tree stays in place.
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
    // In the two-column layout the Checklist draws its checkbox alone in column 0 and its title in
    // column 1, so column 0 gets a fixed narrow width.
    if (ColumnCount() == 2) {
        FTree->header()->setSectionResizeMode(0, QHeaderView::Fixed);
        FTree->header()->resizeSection(0, 25);
    }
}

std::unique_ptr<TtasksTagNode> TtasksTagsVirtualTreeControler::CreateNode(TtasksTag *)
{
    // The base gives every node a checkbox; TtasksTagsView overrides this to give none.
    auto node = std::make_unique<TtasksTagNode>();
    node->HasCheckBox = true;
    return node;
}

TtasksTag *TtasksTagsVirtualTreeControler::AddTag(const QString &id)
{
    // A duplicate id throws before anything is added, so the containers stay in step.
    if (FTagsById.count(id))
        throw EqorError(QStringLiteral("Duplicate tag id %1").arg(id), "EListError");
    auto tag = std::make_unique<TtasksTag>();
    tag->tagid = id;
    tag->FOwner = this;
    TtasksTag *result = tag.get();
    FTagsById.emplace(id, std::move(tag));
    auto node = CreateNode(result);
    result->node = node.get();
    FTagsByNode.emplace(node.get(), result);
    // New rows always go at the end; BeginInsert and EndInsert bracket the push so attached views
    // learn of exactly that row.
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
    // The node is reached through the tag, so the tag is erased from FTagsById last, after its row
    // has been removed.
    TtasksTagNode *node = it->second->node;
    const int row = RowOfNode(node);
    FTagsByNode.erase(node);
    // An unknown id returns early, and a node not found in FNodes removes no row but still drops
    // both map entries.
    if (row >= 0) {
        FModel->BeginRemove(row);
        FNodes.erase(FNodes.begin() + row);
        FModel->EndRemove();
    }
    FTagsById.erase(it);
}

void TtasksTagsVirtualTreeControler::Clear()
{
    // A model reset around the clears makes the views drop every index they hold before the nodes
    // are freed.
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
    // The index walks FTagsById, so it follows that container's order and not the row order of
    // FNodes.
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
    // selectedRows lists the rows in selection order, so they are sorted to return the topmost
    // selected tag.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return TagOfNode(NodeAt(rows.first().row()));
}

QString TtasksTagsVirtualTreeControler::TagIdsToTitles(const QString &ids) const
{
    const QStringList items = SplitCommaText(ids);
    QStringList titles;
    // Ids are matched case-insensitively, ids naming no tag are dropped, and each tag gives at
    // most one title even when its id is listed twice.
    for (const auto &[id, tag] : FTagsById) {
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [&](const QString &item) { return item.compare(id, Qt::CaseInsensitive) == 0; });
        if (listed)
            titles << tag->title;
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting is by locale collation, ignoring case, and is stable, so equal titles keep FTagsById
    // order. Example: ids "b,A" for tags A titled "Work" and b titled "home" give "home,Work";
    // titles holding a comma or a space come out quoted.
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return JoinCommaText(titles);
}

QString TtasksTagsVirtualTreeControler::DoGetText(TtasksTagNode *, int) const
{
    // These base versions show no text, no colour and ignore checks; a colour that is not valid
    // makes the model return no foreground, so the view uses its default.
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
    // Linear search; -1 means not shown, and RowChanged ignores it.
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
    FModel->RowChanged(RowOfNode(node));
}

// ---- TtasksTagsChecklist

TtasksTagsChecklist::TtasksTagsChecklist(QTreeView *tree) : TtasksTagsVirtualTreeControler(tree)
{
    SetupTree();
}

void TtasksTagsChecklist::UncheckAll()
{
    // Each tag emits its own dataChanged, one row at a time.
    for (const auto &[node, tag] : FTagsByNode)
        tag->SetChecked(false);
}

QString TtasksTagsChecklist::DoGetText(TtasksTagNode *node, int column) const
{
    const TtasksTag *tag = TagOfNode(node);
    // Column 1 carries the title because column 0 holds only the checkbox.
    return tag && column == 1 ? tag->title : QString();
}

QColor TtasksTagsChecklist::DoPaintText(TtasksTagNode *node) const
{
    const TtasksTag *tag = TagOfNode(node);
    return tag && FTree ? ColorFromCode(tag->color, FTree->palette()) : QColor();
}

void TtasksTagsChecklist::DoChecked(TtasksTagNode *node)
{
    // The stored flag flips on each call; setData passes no requested value, so the state toggles.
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
    return tag && column == 0 ? tag->title : QString();
}

QColor TtasksTagsView::DoPaintText(TtasksTagNode *node) const
{
    const TtasksTag *tag = TagOfNode(node);
    return tag && FTree ? ColorFromCode(tag->color, FTree->palette()) : QColor();
}

// ---- TtasksTagsModel

QModelIndex TtasksTagsModel::index(int row, int column, const QModelIndex &parent) const
{
    // The list is flat: no item has children, and each index carries only its row and column, with
    // the node looked up again on every call.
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
    // A row whose node has no tag yields nothing for any role.
    TtasksTagNode *node = FOwner->NodeAt(index.row());
    if (!node || !FOwner->TagOfNode(node))
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return FOwner->DoGetText(node, index.column());
    case Qt::AccessibleTextRole:
        // The title is returned in every column, so the checkbox column also has readable text.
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
    // Only a check change in column 0 of a node with a checkbox is accepted; every other edit is
    // refused.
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
    // Only column 0 of a node with a checkbox can be checked by the user.
    if (index.column() == 0 && node && node->HasCheckBox)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

void TtasksTagsModel::RowChanged(int row)
{
    if (row < 0)
        return;
    // The signal covers the whole row, from the first column to the last.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- helpers

QColor ColorFromCode(qint32 code, const QPalette &palette)
{
    const quint32 value = static_cast<quint32>(code);
    // A code whose top byte is 0xFF selects a palette role by its low byte; the cast to unsigned
    // lets negative codes reach this test.
    if ((value >> 24) == 0xFF) {
        // Windows system colour indexes, mapped onto the palette's roles.
        switch (value & 0xFF) {
        case 0: return palette.color(QPalette::Button);          // scroll bar
        case 1: return palette.color(QPalette::Dark);            // desktop
        case 2: case 27: case 13: case 29: return palette.color(QPalette::Highlight);
        case 3: case 28: return palette.color(QPalette::Mid);    // inactive caption
        case 4: case 15: case 30: return palette.color(QPalette::Button);
        case 5: return palette.color(QPalette::Base);
        case 6: case 16: return palette.color(QPalette::Shadow);
        case 7: case 8: case 18: return palette.color(QPalette::WindowText);
        case 9: case 14: return palette.color(QPalette::HighlightedText);
        case 10: case 11: case 22: return palette.color(QPalette::Midlight);
        case 12: return palette.color(QPalette::Window);
        case 17: case 19: return palette.color(QPalette::Disabled, QPalette::Text);
        case 20: return palette.color(QPalette::Light);
        case 21: return palette.color(QPalette::Dark);
        case 23: return palette.color(QPalette::ToolTipText);
        case 24: return palette.color(QPalette::ToolTipBase);
        case 26: return palette.color(QPalette::Link);
        default: return palette.color(QPalette::WindowText);
        }
    }
    // Any other code packs red in the low byte, green in the next and blue in the third, and its
    // top byte is ignored. Example: 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

QStringList SplitCommaText(const QString &text)
{
    QStringList result;
    const qsizetype n = text.size();
    // Codes 1 to 32 count as blanks.
    auto blank = [&](qsizetype i) { return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= 32; };
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < n) {
        QString item;
        if (text.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (text.at(p) == QLatin1Char('"')) {
                    // Inside quotes a doubled quote stands for one quote character; a single quote
                    // ends the item.
                    if (p + 1 < n && text.at(p + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text.at(p++);
            }
        } else {
            const qsizetype start = p;
            // An unquoted item ends at a blank or a comma, so "a b" gives two items.
            while (p < n && text.at(p).unicode() > 32 && text.at(p) != QLatin1Char(','))
                ++p;
            item = text.mid(start, p - start);
        }
        result << item;
        while (blank(p))
            ++p;
        if (p < n && text.at(p) == QLatin1Char(',')) {
            // A comma at the very end adds one empty item. Example: ` a, "b,c" ,` gives "a", "b,c"
            // and "".
            if (p + 1 == n)
                result << QString();
            do
                ++p;
            while (blank(p));
        }
    }
    return result;
}

QString JoinCommaText(const QStringList &items)
{
    // A single empty item is written as "" because an empty string splits into no items at all, so
    // reading it back would lose the item.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString &item : items) {
        const bool quote = std::any_of(item.begin(), item.end(), [](QChar c) {
            return c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"');
        });
        // Items holding a blank, comma or quote are quoted with their quotes doubled, so
        // SplitCommaText reads them back unchanged; empty items elsewhere are written bare.
        if (quote && !item.isEmpty()) {
            QString escaped = item;
            escaped.replace(QLatin1String("\""), QLatin1String("\"\""));
            out << QLatin1Char('"') + escaped + QLatin1Char('"');
        } else {
            out << item;
        }
    }
    return out.join(QLatin1Char(','));
}

void LoadTags(ItasksTagsControler &controler, const std::function<void(TtasksTag *)> &onTag)
{
    auto query = SelectTags(getDB());
    // The query runs before the clear, and each row then adds its tag. A row that repeats a tagid
    // makes AddTag throw partway, leaving the tags added up to that row.
    controler.Clear();
    for (query->First(); !query->Eof(); query->Next()) {
        TtasksTag *tag = controler.AddTag(query->FieldAsString(QStringLiteral("tagid")));
        tag->title = query->FieldAsString(QStringLiteral("title"));
        tag->color = static_cast<qint32>(query->FieldAsInteger(QStringLiteral("color")));
        tag->image = static_cast<qint32>(query->FieldAsInteger(QStringLiteral("image")));
        tag->createddt = query->FieldAsDateTime(QStringLiteral("createddt"));
        // onTag sees each tag only after all of its fields are filled in.
        if (onTag)
            onTag(tag);
    }
}
