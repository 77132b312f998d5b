/*
 * Holds the logic shared by every tag controller: a tag's check mark pushed to its tree node,
 * owner-keyed handler lists, colour codes turned into QColor values, comma texts split and joined
 * with quoting, and tag lookup by name. LoadTags clears a controller and refills it from the
 * stored tags, one AddTag per row, and hands each new tag to an optional callback. TagTitlesOf
 * reads a comma list of ids with SplitCommaText and writes the sorted titles with JoinCommaText.
 * JoinCommaText quotes every item that SplitCommaText would otherwise cut, so a joined text splits
 * back into the same items.
 */
#include "tasks_tags.h"

#include "tasks_search.h"
#include "tasks_statements.h"

#include "tasks_db.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

// ---- TtasksTag

void TtasksTag::SetChecked(bool value)
{
    // The flag is set even when no node is attached yet, so Checked() answers correctly before the
    // tag is shown in a tree.
    FChecked = value;
    if (node) {
        node->CheckState = value ? Qt::Checked : Qt::Unchecked;
        // FNodeChanged is only installed through TtasksTagsAbstractControler::Own; until then the
        // node's state changes silently.
        if (FNodeChanged)
            FNodeChanged(node);
    }
}

// ---- handler lists

namespace {
template <typename List, typename Handler>
void AddHandler(List &list, const void *owner, Handler handler)
{
    // Appends without looking for an earlier entry, so one owner may hold several handlers in the
    // same list.
    list.emplace_back(owner, std::move(handler));
}

template <typename List>
void RemoveHandler(List &list, const void *owner)
{
    // Only the first entry of that owner goes; an owner added twice needs two removals.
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

// ---- helpers

QColor ColorFromCode(qint32 code, const QPalette &palette)
{
    // The top byte selects the form: 0xFF means a system colour index in the low byte, anything
    // else is read as red, green and blue bytes with the top byte ignored.
    const quint32 value = static_cast<quint32>(code);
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
        // Indexes that no case names, and any above 30, fall back to the window text colour.
        default: return palette.color(QPalette::WindowText);
        }
    }
    // Red is the low byte: code 0x0000FF gives QColor(255, 0, 0), and 0xFF0000 gives QColor(0, 0,
    // 255).
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

const std::vector<TtasksColorChoice> &TagColorChoices()
{
    // 0x00BBGGRR for ordinary colours; 0xFF0000nn for system colour index nn.
    auto system = [](int index) { return static_cast<qint32>(0xFF000000u | static_cast<quint32>(index)); };
    // Built once, on the first call, and returned by reference for the rest of the run; the list
    // order is the order callers get.
    static const std::vector<TtasksColorChoice> choices = {
        {QStringLiteral("Black"), 0x000000},       {QStringLiteral("Maroon"), 0x000080},
        {QStringLiteral("Green"), 0x008000},       {QStringLiteral("Olive"), 0x008080},
        {QStringLiteral("Navy"), 0x800000},        {QStringLiteral("Purple"), 0x800080},
        {QStringLiteral("Teal"), 0x808000},        {QStringLiteral("Gray"), 0x808080},
        {QStringLiteral("Silver"), 0xC0C0C0},      {QStringLiteral("Red"), 0x0000FF},
        {QStringLiteral("Lime"), 0x00FF00},        {QStringLiteral("Yellow"), 0x00FFFF},
        {QStringLiteral("Blue"), 0xFF0000},        {QStringLiteral("Fuchsia"), 0xFF00FF},
        {QStringLiteral("Aqua"), 0xFFFF00},        {QStringLiteral("White"), 0xFFFFFF},
        {QStringLiteral("Money Green"), 0xC0DCC0}, {QStringLiteral("Sky Blue"), 0xF0CAA6},
        {QStringLiteral("Cream"), 0xF0FBFF},       {QStringLiteral("Medium Gray"), 0xA4A0A0},
        {QStringLiteral("Active Border"), system(10)},
        {QStringLiteral("Active Caption"), system(2)},
        {QStringLiteral("Application Workspace"), system(12)},
        {QStringLiteral("Background"), system(1)},
        {QStringLiteral("Button Face"), system(15)},
        {QStringLiteral("Button Highlight"), system(20)},
        {QStringLiteral("Button Shadow"), system(16)},
        {QStringLiteral("Button Text"), system(18)},
        {QStringLiteral("Caption Text"), system(9)},
        {QStringLiteral("Gradient Active Caption"), system(27)},
        {QStringLiteral("Gradient Inactive Caption"), system(28)},
        {QStringLiteral("Gray Text"), system(17)},
        {QStringLiteral("Highlight"), system(13)},
        {QStringLiteral("Highlight Text"), system(14)},
        {QStringLiteral("Hot Light"), system(26)},
        {QStringLiteral("Inactive Border"), system(11)},
        {QStringLiteral("Inactive Caption"), system(3)},
        {QStringLiteral("Inactive Caption Text"), system(19)},
        {QStringLiteral("Info Background"), system(24)},
        {QStringLiteral("Info Text"), system(23)},
        {QStringLiteral("Menu"), system(4)},
        {QStringLiteral("Menu Bar"), system(30)},
        {QStringLiteral("Menu Highlight"), system(29)},
        {QStringLiteral("Menu Text"), system(7)},
        {QStringLiteral("Scroll Bar"), system(0)},
        {QStringLiteral("3D Dark Shadow"), system(21)},
        {QStringLiteral("3D Light"), system(22)},
        {QStringLiteral("Window"), system(5)},
        {QStringLiteral("Window Frame"), system(6)},
        {QStringLiteral("Window Text"), system(8)},
    };
    return choices;
}

QStringList SplitCommaText(const QString &text)
{
    QStringList result;
    const qsizetype n = text.size();
    // Blank means a code from 1 to 32; the index check lets the skip loops run off the end safely.
    auto blank = [&](qsizetype i) { return i < n && text.at(i).unicode() >= 1 && text.at(i).unicode() <= 32; };
    qsizetype p = 0;
    while (blank(p))
        ++p;
    while (p < n) {
        QString item;
        // A quoted item runs to the next lone quote; a doubled quote inside stands for one quote
        // character.
        if (text.at(p) == QLatin1Char('"')) {
            ++p;
            while (p < n) {
                if (text.at(p) == QLatin1Char('"')) {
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
            // An unquoted item stops at a comma or at any blank, so blanks separate items as
            // commas do: "a b" gives "a" and "b".
            while (p < n && text.at(p).unicode() > 32 && text.at(p) != QLatin1Char(','))
                ++p;
            item = text.mid(start, p - start);
        }
        result << item;
        while (blank(p))
            ++p;
        // A comma that is the last character adds one empty item, so "a," gives "a" and "".
        // Tracing `a, "b ""c""",` gives "a", `b "c"` and "".
        if (p < n && text.at(p) == QLatin1Char(',')) {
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
    // A lone empty item must be quoted: a bare empty text would split into no items at all.
    if (items.size() == 1 && items.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList out;
    for (const QString &item : items) {
        const bool quote = std::any_of(item.begin(), item.end(), [](QChar c) {
            return c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"');
        });
        // Empty items stay bare, which a comma on either side already keeps: ["", "a"] joins to
        // ",a" and splits back the same.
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
    // A failed read leaves the controller empty.
    controler.Clear();
    // Each row becomes a tag through the controller's own AddTag, so the controller decides where
    // the tag lives and how its node is made.
    ForEachTag(getDB(), [&](const TtasksTagFields &stored) {
        TtasksTag *tag = controler.AddTag(stored.Id);
        tag->title = stored.Title;
        tag->color = stored.Color;
        tag->image = stored.Image;
        tag->createddt = stored.Created;
        if (onTag)
            onTag(tag);
    });
}

QString TagTitlesOf(const QString &ids, const std::vector<std::pair<QString, QString>> &knownTags)
{
    // The ids are compared case-insensitively but exactly otherwise; blanks around them are
    // already removed by the split.
    const QStringList items = SplitCommaText(ids);
    QStringList titles;
    // Walking the known tags rather than the listed ids yields each title at most once, even when
    // an id is listed twice, and drops ids no known tag has.
    for (const auto &tag : knownTags) {
        // Not a structured binding: clang before 16 cannot capture one (the fuzz build).
        const QString &id = tag.first;
        const bool listed = std::any_of(items.begin(), items.end(),
                                        [&](const QString &item) { return item.compare(id, Qt::CaseInsensitive) == 0; });
        if (listed)
            titles << tag.second;
    }
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // A stable sort keeps titles that the collator counts as equal in the order of knownTags.
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return JoinCommaText(titles);
}

QByteArray TagNameKey(QStringView name)
{
    // Trimming happens before folding, so " Café " and "cafe" share one key.
    return FoldForSearch(name.trimmed());
}

qsizetype FindTagByName(const QStringList &titles, QStringView name)
{
    // The first pass wants the stored title exactly, apart from surrounding blanks; only when none
    // matches does the looser folded key decide, and then the first index with an equal key wins.
    const QStringView trimmed = name.trimmed();
    for (qsizetype i = 0; i < titles.size(); ++i)
        if (QStringView(titles[i]).trimmed() == trimmed)
            return i;
    const QByteArray key = TagNameKey(trimmed);
    for (qsizetype i = 0; i < titles.size(); ++i)
        if (TagNameKey(titles[i]) == key)
            return i;
    return -1;
}
