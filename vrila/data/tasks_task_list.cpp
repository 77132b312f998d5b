/*
 * Keeps one day's task list in memory in the order of the list statement, with a visibility flag
 * per row under the tag filter and search, the selection, rows ticked in place, repeat rules,
 * reminder offsets, snoozes and what was already announced. Every write first goes through Store,
 * which runs the database change directly or through the recorder, and then patches the list:
 * while the loaded order is known to match the statement's (FExact) the changed rows are reread
 * and moved to their places, otherwise the whole list is reloaded. Each change to rows is told to
 * the observer between matching Begin and End calls. Announce is called once per tick and decides
 * which tasks get a reminder ahead, at the due time, missed or snoozed.
 */
#include "tasks_task_list.h"

#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_reminders.h"
#include "tasks_search.h"
#include "tasks_statements.h"
#include "tasks_undo.h"

#include <QSet>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {
// Bits of TStoredTexts::Present: which date columns keep their stored text because it is not in
// the own form.
enum : quint8 { FinishedBit = 1, DueBit = 2, CreatedBit = 4 };

// The list statement narrowed to one task; SQLite takes the id into the statement and answers it
// from the key, so the rule of what is listed stays written once.
const QString &SelectListedTask()
{
    // Wrapping the whole list statement as a subquery keeps its :today and :tomorrow parameters,
    // and adds :taskid.
    static const QString statement =
        QStringLiteral("select * from (") + tasks::sql::SelectListedTasks + QStringLiteral(") where taskid=:taskid");
    return statement;
}

QString DayText(const QDate &day)
{
    // Used for the :today and :tomorrow parameters, and compared byte by byte with stored date
    // texts in SetFinished.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// SQLite's BINARY collation.
int CompareBytes(QByteArrayView a, QByteArrayView b)
{
    // Bytes of the common prefix decide first, then the shorter text comes first: "ab" before
    // "abc", "abc" before "b".
    const qsizetype common = std::min(a.size(), b.size());
    if (common > 0)
        if (const int c = std::memcmp(a.data(), b.data(), static_cast<size_t>(common)))
            return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int Digits(QByteArrayView text, int at, int count, bool &ok)
{
    // ok is only ever cleared here, so one flag can be shared by several calls and checked once at
    // the end.
    int value = 0;
    for (int i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            ok = false;
            return 0;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyy-MM-dd HH:mm:ss" of a valid date-time: such texts order as their values do.
bool IsOwnForm(QByteArrayView text)
{
    // The length and the separators are checked first, so the Digits calls below never read past
    // the text.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' || text[16] != ':')
        return false;
    bool ok = true;
    const int year = Digits(text, 0, 4, ok), month = Digits(text, 5, 2, ok), day = Digits(text, 8, 2, ok);
    const int hour = Digits(text, 11, 2, ok), minute = Digits(text, 14, 2, ok), second = Digits(text, 17, 2, ok);
    return ok && QDate::isValid(year, month, day) && hour < 24 && minute < 60 && second < 60;
}

// The own form of a value read from it.
QByteArrayView OwnText(qint64 wallMsecs, char (&buffer)[32])
{
    // The value counts from the start of Julian day 0; the floor split keeps the time of day in
    // [0, one day): -1 ms gives day -1 at 23:59:59.
    constexpr qint64 MsecsPerDay = 86400000;
    qint64 day = wallMsecs / MsecsPerDay;
    qint64 msecs = wallMsecs % MsecsPerDay;
    if (msecs < 0) {
        msecs += MsecsPerDay;
        --day;
    }
    int year, month, dayOfMonth;
    QDate::fromJulianDay(day).getDate(&year, &month, &dayOfMonth);
    // Milliseconds are dropped, as the own form has none.
    const int seconds = static_cast<int>(msecs / 1000);
    const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, month, dayOfMonth,
                                     seconds / 3600, seconds / 60 % 60, seconds % 60);
    return QByteArrayView(buffer, length);
}

// A text SQLite would have stored as a number under the column's numeric affinity.
bool LooksNumeric(QByteArrayView text)
{
    bool ok = false;
    // Surrounding blanks are trimmed first, so " 12 " counts as numeric, as does "3.5".
    QByteArray(text.data(), text.size()).trimmed().toDouble(&ok);
    return ok;
}

// Whether the tag filter shows a task with these tag ids.
bool ShownBy(const QString &filter, const TtasksText &tagIds)
{
    // An empty filter shows every task; otherwise the ids are split on bare commas and one must
    // equal the filter ignoring case. Under a filter, a task without tag ids is hidden.
    return filter.isEmpty()
           || (!tagIds.IsEmpty() && tagIds.ToString().split(QLatin1Char(',')).contains(filter, Qt::CaseInsensitive));
}

// Tasks of one reload share their tag list texts: the answer for each list, by its address.
class TShownMemo
{
public:
    // Holds a reference to the filter, so a memo must not outlive the QString it was made with;
    // each one lives in a single method.
    explicit TShownMemo(const QString &filter) : FFilter(filter) {}
    bool operator()(const TtasksText &tagIds)
    {
        // The cheap cases bypass the memo, so only non-empty lists are cached.
        if (FFilter.isEmpty() || tagIds.IsEmpty())
            return ShownBy(FFilter, tagIds);
        // Keyed by the address of the text's bytes, not by its content: tasks whose TagIds share
        // storage cost one check, while equal texts in separate storage are simply checked again.
        auto found = FShown.constFind(tagIds.Utf8().data());
        if (found == FShown.constEnd())
            found = FShown.insert(tagIds.Utf8().data(), ShownBy(FFilter, tagIds));
        return *found;
    }

private:
    const QString &FFilter;
    QHash<const char *, bool> FShown;
};
} // namespace

// What the list statement orders a task by.
struct TtasksListOrderKey
{
    // A date is either null, a stored text compared byte by byte, or a value in milliseconds
    // compared as a number.
    struct TDate
    {
        bool Null = true;
        bool Stored = false; // Text holds the stored text; else Msecs the value of an own-form text
        QByteArrayView Text;
        qint64 Msecs = 0;
    };
    TDate Finished, Due, Created;
    // A view into the task's id bytes: a key is only valid while that task is unchanged.
    QByteArrayView Id;
};

namespace {
using TDateKey = TtasksListOrderKey::TDate;
} // namespace

TtasksTaskList::~TtasksTaskList() = default;

// With pooled set, texts are interned in FTexts for a whole reload; without it each text is its
// own copy, for a single row read outside a reload.
void TtasksTaskList::ReadRows(TtasksDB &db, const QString &sql, const QDate &day, const QString &id,
                              const std::function<void(TReadRow &&)> &take, bool pooled)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("today"), DayText(day));
    params.SetParam(QStringLiteral("tomorrow"), DayText(day.addDays(1)));
    if (!id.isNull())
        params.SetParam(QStringLiteral("taskid"), id);
    // Stay -1 until the column callback has resolved them, which happens before the first row.
    int taskid = -1, summary = -1, note = -1, due = -1, created = -1, finished = -1, tagsids = -1;
    auto text = [&](QByteArrayView utf8) { return pooled ? FTexts.Add(utf8) : TtasksText::FromUtf8(utf8); };
    // The whole list passes through much of the file; one task's row is a few pages.
    const auto read = id.isNull() ? &TtasksDB::ForEachRowPassing : &TtasksDB::ForEachRow;
    (db.*read)(
        sql, params,
        [&](const TtasksRowView &view) {
            TReadRow row;
            TtasksTask &task = row.Task;
            // A row is exact, meaning the ordering in this code can reproduce where SQLite put it,
            // only if it has a non-empty id and every date is ordered by its text the way SQLite
            // orders it.
            row.Exact = !view.IsNull(taskid);
            task.Id = text(view.Utf8(taskid));
            row.Exact = row.Exact && !task.Id.IsEmpty();
            task.Summary = text(view.Utf8(summary));
            task.Note = text(view.Utf8(note));
            // Few tasks have a tag list of their own.
            task.TagIds = pooled ? FTexts.Shared(view.Utf8(tagsids)) : TtasksText::FromUtf8(view.Utf8(tagsids));
            // One pass per date column, binding its column index, the task's value, the slot for
            // its stored text and its Present bit.
            for (auto [column, value, stored, bit] :
                 {std::tuple{finished, &task.Finished, &row.Texts.Finished, FinishedBit},
                  {due, &task.Due, &row.Texts.Due, DueBit},
                  {created, &task.Created, &row.Texts.Created, CreatedBit}}) {
                if (view.IsNull(column))
                    continue;
                // The type first: reading the text converts a number.
                const bool isText = view.Value(column).typeId() == QMetaType::QString;
                const QByteArrayView bytes = view.Utf8(column);
                *value = TtasksDateTime::FromDbText(bytes);
                // An own-form text orders as its value does, so no text is kept and KeyOf compares
                // values.
                if (IsOwnForm(bytes))
                    continue;
                *stored = text(bytes);
                row.Texts.Present |= bit;
                // Numbers order before every text; their texts tell nothing of that.
                if (!isText || LooksNumeric(bytes))
                    row.Exact = false;
            }
            // Done depends only on the finished column being non-null, not on whether its text
            // could be parsed.
            task.SetDone(!view.IsNull(finished));
            take(std::move(row));
        },
        [&](const TtasksRowView &columns) {
            // Any of the seven columns missing aborts the read with EDatabaseError before a row is
            // taken.
            for (auto [index, name] : {std::pair{&taskid, "taskid"}, {&summary, "summary"}, {&note, "note"},
                                       {&due, "duedt"}, {&created, "createddt"}, {&finished, "finisheddt"},
                                       {&tagsids, "tagsids"}}) {
                *index = columns.ColumnIndex(QLatin1String(name));
                if (*index < 0)
                    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(QLatin1String(name)));
            }
        });
}

namespace {
// Tells the observer a run of changes begins and, however the run ends (an exception too), that it ended.
template <void (ItasksTaskListObserver::*Begin)(), void (ItasksTaskListObserver::*End)()>
struct TObserverBracket
{
    // May be null, and then neither Begin nor End is called.
    ItasksTaskListObserver *Observer;
    explicit TObserverBracket(ItasksTaskListObserver *observer) : Observer(observer)
    {
        if (Observer)
            (Observer->*Begin)();
    }
    ~TObserverBracket()
    {
        if (Observer)
            (Observer->*End)();
    }
    // Copying is deleted so End can never be sent twice for one Begin.
    TObserverBracket(const TObserverBracket &) = delete;
    TObserverBracket &operator=(const TObserverBracket &) = delete;
};
} // namespace

// The reset bracket closes at the end of the inner block, so the observer's EndReset comes before
// reminders and snoozes are read.
void TtasksTaskList::Reload(TtasksDB &db, const QDate &today, const QString &tagId)
{
    {
        TObserverBracket<&ItasksTaskListObserver::BeginReset, &ItasksTaskListObserver::EndReset> bracket(FObserver);
        FSelectedIds.clear();
        FHeld.clear();
        FTasks.clear();
        FVisible.clear();
        FStoredTexts.clear();
        FTexts.Clear();
        FDay = today;
        FFilter = tagId;
        // Until the statement has run to its end, a write reads the whole list.
        FExact = false;
        // Becomes false as soon as one row is not exact, and is only stored into FExact once the
        // whole statement has run.
        bool exact = true;
        TShownMemo shown(FFilter);
        if (FSearch)
            FSearch->ForgetTags();
        try {
            // Repeat rules are read before the rows so each row's Repeats flag can be set as it
            // arrives.
            ReadRepeats(db);
            ReadRows(
                db, tasks::sql::SelectListedTasks, today, QString(),
                [&](TReadRow &&row) {
                    exact = exact && row.Exact;
                    if (!FRepeats.isEmpty()) {
                        const QByteArrayView id = row.Task.Id.Utf8();
                        row.Task.Repeats = FRepeats.contains(QByteArray::fromRawData(id.data(), id.size()));
                    }
                    // FVisible is filled in step with FTasks; the two stay the same length and
                    // index by row everywhere.
                    FVisible.push_back(Shows(shown, row.Task));
                    FTasks.push_back(std::move(row.Task));
                    // Called on the element already in FTasks, because FStoredTexts is keyed by
                    // the address of that task's id bytes.
                    if (row.Texts.Present)
                        KeepStoredTexts(FTasks.back(), std::move(row.Texts));
                },
                true);
        } catch (...) {
            // A failed read leaves the list empty and ends the handler.
            FTasks.clear();
            FVisible.clear();
            FStoredTexts.clear();
            FTexts.Clear();
            // The bracket still sends EndReset as the exception leaves, and FExact stays false, so
            // later writes reload.
            throw;
        }
        FExact = exact;
    }
    // A null id means all of them: reminder offsets and snoozes are rebuilt for every task.
    ReadRemindBefore(db, QString());
    ReadSnoozes(db, QString());
    db.ReleaseMemory();
}

void TtasksTaskList::Clear()
{
    // Unlike Reload, this also drops repeat rules and snoozes, and leaves FDay invalid, so every
    // write after it skips list upkeep until the next Reload.
    if (FObserver)
        FObserver->BeginReset();
    FSelectedIds.clear();
    FHeld.clear();
    FTasks.clear();
    FVisible.clear();
    FStoredTexts.clear();
    FTexts.Clear();
    FRepeats.clear();
    FSnoozes.clear();
    FDay = QDate();
    FExact = true;
    if (FObserver)
        FObserver->EndReset();
}

void TtasksTaskList::ReadRepeats(TtasksDB &db)
{
    FRepeats.clear();
    FRepeatTable = false;
    // Whether the repeat table exists is remembered, so ReadRepeat issues no query on files
    // without it.
    db.ForEachRow(QStringLiteral("select 1 from sqlite_master where type='table' and name='task_repeats'"), {},
                  [&](const TtasksRowView &) { FRepeatTable = true; });
    if (!FRepeatTable)
        return;
    db.ForEachRow(QStringLiteral("select taskid, rule, mode from task_repeats"), {}, [&](const TtasksRowView &row) {
        const QByteArrayView id = row.Utf8(0);
        // Keys are the exact UTF-8 ids, so repeat lookups are case-sensitive.
        FRepeats.insert(QByteArray(id.data(), id.size()), TtasksRepeat{row.Text(1), RepeatModeFromText(row.Text(2))});
    });
}

bool TtasksTaskList::ReadRepeat(TtasksDB &db, const QString &id)
{
    const QByteArray key = id.toUtf8();
    // The old rule is dropped first, so a missing table or a null rule leaves no entry and returns
    // false.
    FRepeats.remove(key);
    if (!FRepeatTable)
        return false;
    const TtasksRepeat repeat = SelectRepeatOf(db, id);
    if (repeat.IsNull())
        return false;
    FRepeats.insert(key, repeat);
    return true;
}

TtasksRepeat TtasksTaskList::RepeatOf(const QString &id) const
{
    // An id with no rule gives a default-made TtasksRepeat.
    return FRepeats.value(id.toUtf8());
}

int TtasksTaskList::RowOf(const QString &id) const
{
    const QByteArray utf8 = id.toUtf8();
    // A linear scan comparing UTF-8 bytes, so the match is case-sensitive; -1 when the task is not
    // listed.
    for (size_t row = 0; row < FTasks.size(); ++row)
        if (FTasks[row].Id.Utf8() == QByteArrayView(utf8))
            return static_cast<int>(row);
    return -1;
}

const TtasksTask *TtasksTaskList::TaskById(const QString &id) const
{
    const int row = RowOf(id);
    return row < 0 ? nullptr : &FTasks[static_cast<size_t>(row)];
}

namespace {
// A run of visibility changes, told to the observer once, also when a search's tag lookup raises.
using TVisibilityBracket =
    TObserverBracket<&ItasksTaskListObserver::BeginVisibilityChanges, &ItasksTaskListObserver::EndVisibilityChanges>;
} // namespace

template <class Memo> bool TtasksTaskList::Shows(Memo &shown, const TtasksTask &task) const
{
    // The tag filter is checked first; the search only runs on tasks it lets through.
    return shown(task.TagIds) && (!FSearch || FSearch->Matches(task));
}

void TtasksTaskList::SetFilter(const QString &tagId)
{
    FFilter = tagId;
    // The memo is made after FFilter is assigned, so it checks against the new filter.
    TShownMemo shown(FFilter);
    if (FSearch)
        FSearch->ForgetTags();
    TVisibilityBracket bracket(FObserver);
    for (size_t row = 0; row < FTasks.size(); ++row) {
        const bool visible = Shows(shown, FTasks[row]);
        // Only rows whose visibility actually flips are reported, all inside one Begin/End pair.
        if (visible == FVisible[row])
            continue;
        FVisible[row] = visible;
        if (FObserver)
            FObserver->RowVisibilityChanged(static_cast<int>(row));
    }
}

void TtasksTaskList::SetSearch(const QString &text, std::function<QString(const QString &)> tagNames)
{
    auto search = std::make_unique<TtasksSearch>(text, std::move(tagNames));
    // Typing on only hides rows: those hidden already need no look.
    const bool narrowing = FSearch && search->Narrows(*FSearch);
    // A search with no content is dropped, so every row passes the search part of Shows.
    FSearch = search->IsEmpty() ? nullptr : std::move(search);
    TShownMemo shown(FFilter);
    TVisibilityBracket bracket(FObserver);
    for (size_t row = 0; row < FTasks.size(); ++row) {
        if (narrowing && !FVisible[row])
            continue;
        const bool visible = Shows(shown, FTasks[row]);
        if (visible == FVisible[row])
            continue;
        FVisible[row] = visible;
        if (FObserver)
            FObserver->RowVisibilityChanged(static_cast<int>(row));
    }
}

// ---- the order

const TtasksTaskList::TStoredTexts *TtasksTaskList::StoredTextsOf(const TtasksTask &task) const
{
    // Most tasks have only own-form dates and no entry, so an empty table skips the lookup.
    if (FStoredTexts.isEmpty())
        return nullptr;
    auto found = FStoredTexts.constFind(task.Id.Utf8().data());
    return found == FStoredTexts.constEnd() ? nullptr : &*found;
}

void TtasksTaskList::KeepStoredTexts(const TtasksTask &task, TStoredTexts &&texts)
{
    // A Present of zero removes any entry, which keeps the table limited to tasks with a stored
    // date text.
    if (texts.Present)
        FStoredTexts.insert(task.Id.Utf8().data(), std::move(texts));
    else
        FStoredTexts.remove(task.Id.Utf8().data());
}

TtasksListOrderKey TtasksTaskList::KeyOf(const TtasksTask &task, const TStoredTexts *texts) const
{
    // A stored text wins when its bit is set; otherwise a non-null value gives milliseconds;
    // otherwise the date stays null.
    auto date = [texts](const TtasksDateTime &value, const TtasksText &stored, quint8 bit) {
        TDateKey key;
        if (texts && (texts->Present & bit)) {
            key.Null = false;
            key.Stored = true;
            key.Text = stored.Utf8();
        } else if (!value.IsNull()) {
            key.Null = false;
            key.Msecs = value.WallMsecs();
        }
        return key;
    };
    // An empty static text to bind to when the task has no stored texts.
    static const TtasksText none;
    TtasksListOrderKey key;
    key.Finished = date(task.Finished, texts ? texts->Finished : none, FinishedBit);
    key.Due = date(task.Due, texts ? texts->Due : none, DueBit);
    key.Created = date(task.Created, texts ? texts->Created : none, CreatedBit);
    key.Id = task.Id.Utf8();
    return key;
}

TtasksListOrderKey TtasksTaskList::KeyOf(int row) const
{
    const TtasksTask &task = FTasks[static_cast<size_t>(row)];
    return KeyOf(task, StoredTextsOf(task));
}

namespace {
int CompareDates(const TDateKey &a, const TDateKey &b)
{
    // Two values compare as numbers; as soon as one side is a stored text, the value side is
    // written in the own form and both compare as bytes, as SQLite compares two texts.
    if (!a.Stored && !b.Stored)
        return a.Msecs < b.Msecs ? -1 : a.Msecs > b.Msecs ? 1 : 0;
    // One buffer per side, because both views must stay alive until CompareBytes returns.
    char bufferA[32], bufferB[32];
    return CompareBytes(a.Stored ? a.Text : OwnText(a.Msecs, bufferA), b.Stored ? b.Text : OwnText(b.Msecs, bufferB));
}

// The list statement's ORDER BY: finished ones after the open ones, by finish time; then by due
// time, unplanned last; then the newest first, unknown creation last; then by id.
int Compare(const TtasksListOrderKey &a, const TtasksListOrderKey &b)
{
    // A null finish date comes first, so open tasks come before finished ones.
    if (a.Finished.Null != b.Finished.Null)
        return a.Finished.Null ? -1 : 1;
    if (!a.Finished.Null)
        if (const int c = CompareDates(a.Finished, b.Finished))
            return c;
    // A null due date comes last.
    if (a.Due.Null != b.Due.Null)
        return a.Due.Null ? 1 : -1;
    if (!a.Due.Null)
        if (const int c = CompareDates(a.Due, b.Due))
            return c;
    if (a.Created.Null != b.Created.Null)
        return a.Created.Null ? 1 : -1;
    // The arguments are swapped here, so later creation times come first.
    if (!a.Created.Null)
        if (const int c = CompareDates(b.Created, a.Created))
            return c;
    // The id breaks every remaining tie, so two different tasks never compare equal.
    return CompareBytes(a.Id, b.Id);
}
} // namespace

bool TtasksTaskList::IsHeld(int row) const
{
    if (FHeld.isEmpty())
        return false;
    const QByteArrayView id = FTasks[static_cast<size_t>(row)].Id.Utf8();
    // fromRawData wraps the id bytes without copying, only for the lookup.
    return FHeld.contains(QByteArray::fromRawData(id.data(), id.size()));
}

int TtasksTaskList::PlaceOf(const TtasksListOrderKey &key, int skipped) const
{
    // The skipped row is the task's own old place; it is left out of the count and the rows after
    // it shift by one. With 5 rows and skipped 2, place 2 reads row 3.
    const int count = Count() - (skipped >= 0 ? 1 : 0);
    if (!FHeld.isEmpty()) {
        // Rows ticked in place break the order: the task goes before the first of the others
        // that does not come before it.
        for (int place = 0; place < count; ++place) {
            const int row = skipped >= 0 && place >= skipped ? place + 1 : place;
            if (!IsHeld(row) && Compare(KeyOf(row), key) >= 0)
                return place;
        }
        return count;
    }
    // The first row that does not come before the task.
    int low = 0, high = count;
    // A lower bound search: with no held rows the list is in order, so the first row not before
    // the key is found in log time.
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int row = skipped >= 0 && middle >= skipped ? middle + 1 : middle;
        if (Compare(KeyOf(row), key) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// ---- changes in place

int TtasksTaskList::Put(int from, TReadRow &&row, bool stay)
{
    // Visibility is decided for the new content of the row, with a fresh memo and the search's tag
    // lookups forgotten.
    TShownMemo shown(FFilter);
    if (FSearch)
        FSearch->ForgetTags();
    const bool visible = Shows(shown, row.Task);
    // Staying only applies to a row already listed; a task re-placed without it also stops being
    // held, so it moves by order from then on.
    if (from >= 0 && stay)
        FHeld.insert(row.Task.Id.Utf8().toByteArray());
    else if (!FHeld.isEmpty())
        FHeld.remove(row.Task.Id.Utf8().toByteArray());
    // The place is found without the row's own old place, so it is also the row's final index
    // after the move.
    const int to = from >= 0 && stay ? from : PlaceOf(KeyOf(row.Task, &row.Texts), from);
    const auto at = [this](int index) { return FTasks.begin() + index; };
    // A new row: inserted at its place and reported as an insertion, with no change or visibility
    // notice.
    if (from < 0) {
        if (FObserver)
            FObserver->BeginInsertRow(to);
        FTasks.insert(at(to), std::move(row.Task));
        FVisible.insert(FVisible.begin() + to, visible);
        KeepStoredTexts(FTasks[static_cast<size_t>(to)], std::move(row.Texts));
        if (FObserver)
            FObserver->EndInsertRow();
        return to;
    }
    const bool wasVisible = FVisible[static_cast<size_t>(from)];
    if (to != from && FObserver)
        FObserver->BeginMoveRow(from, to);
    // The entry is removed under the old task's id address before that task is overwritten, since
    // the key is that address.
    FStoredTexts.remove(FTasks[static_cast<size_t>(from)].Id.Utf8().data());
    if (from < to) {
        // The rows between slide by one and the moved row ends at to, then gets overwritten: from
        // 1 to 3, old rows 2 and 3 become rows 1 and 2.
        std::rotate(at(from), at(from + 1), at(to + 1));
        std::rotate(FVisible.begin() + from, FVisible.begin() + from + 1, FVisible.begin() + to + 1);
    } else if (to < from) {
        std::rotate(at(to), at(from), at(from + 1));
        std::rotate(FVisible.begin() + to, FVisible.begin() + from, FVisible.begin() + from + 1);
    }
    FTasks[static_cast<size_t>(to)] = std::move(row.Task);
    FVisible[static_cast<size_t>(to)] = visible;
    KeepStoredTexts(FTasks[static_cast<size_t>(to)], std::move(row.Texts));
    if (to != from && FObserver)
        FObserver->EndMoveRow();
    // Every put reports the row as changed, also when it did not move, and reports visibility only
    // when it flipped.
    if (FObserver) {
        FObserver->RowChanged(to);
        if (visible != wasVisible)
            FObserver->RowVisibilityChanged(to);
    }
    return to;
}

void TtasksTaskList::Remove(int row)
{
    // The id is copied before the task is erased, as it is needed afterwards.
    const QString id = FTasks[static_cast<size_t>(row)].Id.ToString();
    if (FObserver)
        FObserver->BeginRemoveRow(row);
    // Removed before the erase, while the key's address still belongs to this task.
    FStoredTexts.remove(FTasks[static_cast<size_t>(row)].Id.Utf8().data());
    FTasks.erase(FTasks.begin() + row);
    FVisible.erase(FVisible.begin() + row);
    if (!FHeld.isEmpty())
        FHeld.remove(id.toUtf8());
    if (FObserver)
        FObserver->EndRemoveRow();
    // A task that is gone is no longer selected.
    FSelectedIds.removeAll(id);
    FRepeats.remove(id.toUtf8());
}

void TtasksTaskList::ReloadAfterWrite(TtasksDB &db)
{
    // Keeps the day and the tag filter the list was loaded with.
    Reload(db, FDay, FFilter);
}

int TtasksTaskList::Reread(TtasksDB &db, const QString &id)
{
    // An invalid day means the list was cleared or never loaded: nothing to keep up, and -1.
    if (!FDay.isValid())
        return -1;
    if (!FExact) {
        ReloadAfterWrite(db);
        return RowOf(id);
    }
    std::optional<TReadRow> found;
    try {
        // The single row is read unpooled, since it is kept after a reload may have cleared the
        // pool.
        ReadRows(db, SelectListedTask(), FDay, id, [&](TReadRow &&row) { found = std::move(row); }, false);
    } catch (const EDatabaseError &) {
        // A failing single read falls back to a full reload rather than leaving the list stale.
        ReloadAfterWrite(db);
        return RowOf(id);
    }
    const int from = RowOf(id);
    // The task is no longer listed for this day and filter, so its row and its repeat, reminder
    // and snooze state go.
    if (!found) {
        FRepeats.remove(id.toUtf8());
        if (from >= 0)
            Remove(from);
        FRemindBefore.remove(id.toCaseFolded());
        FSnoozes.remove(id.toUtf8());
        return -1;
    }
    // A row whose order this code cannot reproduce makes the whole list inexact; the reload
    // recomputes FExact.
    if (!found->Exact) {
        FExact = false;
        ReloadAfterWrite(db);
        return RowOf(id);
    }
    found->Task.Repeats = ReadRepeat(db, id);
    ReadRemindBefore(db, id);
    ReadSnoozes(db, id);
    // from is -1 for a task newly listed, which Put inserts.
    return Put(from, std::move(*found));
}

void TtasksTaskList::Store(TtasksDB &db, TtasksStepKind kind, const QStringList &ids,
                           const std::function<QStringList()> &store)
{
    // Without a recorder the ids the store returns are not used.
    if (!FRecorder) {
        store();
        return;
    }
    FRecorder->RecordTasks(db, kind, ids, store);
}

// Many rows read one by one cost more than the whole list once.
constexpr int MostRereadOneByOne = 200;

void TtasksTaskList::Reread(TtasksDB &db, const QStringList &ids)
{
    if (!FDay.isValid())
        return;
    if (ids.size() > MostRereadOneByOne)
        return ReloadAfterWrite(db);
    // Each id is handled alone; one that forces a reload makes the later ones reread a fresh list.
    for (const QString &id : ids)
        Reread(db, id);
}

void TtasksTaskList::SaveTask(TtasksDB &db, const TtasksTaskFields &fields, bool creating)
{
    // The write goes through Store first, so the reread sees what it stored.
    Store(db, TtasksStepKind::Save, {fields.Id}, [&] {
        StoreTask(db, fields, creating);
        return QStringList();
    });
    Reread(db, fields.Id);
}

QString TtasksTaskList::SetFinished(TtasksDB &db, const QString &id, const QDateTime &finished, TTickPlace place)
{
    QString created;
    Store(db, TtasksStepKind::Finish, {id}, [&] {
        // A non-empty result is the id of a task the finish created, and is given to the recorder
        // with the write.
        created = StoreFinished(db, id, finished);
        return created.isEmpty() ? QStringList() : QStringList{created};
    });
    if (!finished.isNull())
        FSnoozes.remove(id.toUtf8()); // a finish ends it
    if (!FDay.isValid())
        return created;
    if (!FExact) {
        ReloadAfterWrite(db);
        return created;
    }
    // The created task is listed first, so the ticked row is then placed against the list with it
    // in.
    if (!created.isEmpty())
        Reread(db, created);
    const int from = RowOf(id);
    if (from < 0) {
        Reread(db, id); // unticked elsewhere than in the list, it may come into it
        return created;
    }
    // A tick moves the rule to the next occurrence; else the rule stays as it was.
    if (!created.isEmpty() || (!finished.isNull() && FTasks[static_cast<size_t>(from)].Repeats)) {
        FTasks[static_cast<size_t>(from)].Repeats = ReadRepeat(db, id);
    }
    // What the database now holds, read as a reload would read it.
    const QByteArray text = DateTimeToDbText(finished).toUtf8();
    const bool done = !text.isEmpty();
    // The list holds only tasks finished on its day: a text for the list's day starts with the day
    // text and is longer, so it is not below it, and it is below the next day's text.
    if (done && !(CompareBytes(text, DayText(FDay).toUtf8()) >= 0
                  && CompareBytes(text, DayText(FDay.addDays(1)).toUtf8()) < 0)) {
        Remove(from); // finished on another day than the list's
        return created;
    }
    TReadRow row;
    // A copy of the row, so the new finish date can be placed by Put like any reread row.
    row.Task = FTasks[static_cast<size_t>(from)];
    if (const TStoredTexts *stored = StoredTextsOf(FTasks[static_cast<size_t>(from)]))
        row.Texts = *stored;
    row.Task.Finished = done ? TtasksDateTime::FromDbText(text) : TtasksDateTime();
    row.Task.SetDone(done);
    // The finish date's stored text is rebuilt from what was written: kept only when not in the
    // own form.
    row.Texts.Present &= ~FinishedBit;
    row.Texts.Finished = TtasksText();
    if (done && !IsOwnForm(text)) {
        row.Texts.Finished = TtasksText::FromUtf8(text);
        row.Texts.Present |= FinishedBit;
    }
    // With Stays the row keeps its index and is held, otherwise it moves to its place in the
    // order.
    Put(from, std::move(row), place == TTickPlace::Stays);
    return created;
}

void TtasksTaskList::MoveDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due)
{
    Store(db, TtasksStepKind::Move, ids, [&] {
        StoreDueDates(db, ids, due);
        return QStringList();
    });
    // Tasks with a snooze get it reread after their due date changes.
    if (!FSnoozes.isEmpty())
        for (const QString &id : ids)
            if (FSnoozes.contains(id.toUtf8()))
                ReadSnoozes(db, id);
    if (!FDay.isValid())
        return;
    if (!FExact)
        return ReloadAfterWrite(db);
    QSet<QByteArray> moving;
    for (const QString &id : ids)
        moving.insert(id.toUtf8());
    const QByteArray text = DateTimeToDbText(due).toUtf8();
    const TtasksDateTime value = text.isEmpty() ? TtasksDateTime() : TtasksDateTime::FromDbText(text);
    // A null due has no text to keep, so it counts as own form.
    const bool ownForm = text.isEmpty() || IsOwnForm(text);
    // The rows that keep their due times keep their order; the moved ones are sorted and merged in.
    std::vector<int> kept, moved;
    // Rows not moving keep their relative order, which is already the statement's order among
    // themselves.
    for (int row = 0; row < Count(); ++row) {
        TtasksTask &task = FTasks[static_cast<size_t>(row)];
        const QByteArrayView id = task.Id.Utf8();
        if (!moving.contains(QByteArray::fromRawData(id.data(), id.size()))) {
            kept.push_back(row);
            continue;
        }
        moved.push_back(row);
        task.Due = value;
        // A new due time may be announced again, as after a reload.
        task.Notified = false;
        TStoredTexts texts;
        if (const TStoredTexts *stored = StoredTextsOf(task))
            texts = *stored;
        texts.Present &= ~DueBit;
        texts.Due = TtasksText();
        if (!ownForm) {
            texts.Due = TtasksText::FromUtf8(text);
            texts.Present |= DueBit;
        }
        KeepStoredTexts(task, std::move(texts));
    }
    // None of the ids is listed: no order or rows change.
    if (moved.empty())
        return;
    // Reads FTasks at the old indexes, which is right because the list is only reordered once
    // order is complete.
    auto less = [this](int a, int b) { return Compare(KeyOf(a), KeyOf(b)) < 0; };
    std::sort(moved.begin(), moved.end(), less);
    std::vector<int> order; // order[new row] = old row
    order.reserve(FTasks.size());
    if (FHeld.isEmpty()) {
        // Without held rows the kept rows are sorted, so a merge gives the full order.
        std::merge(kept.begin(), kept.end(), moved.begin(), moved.end(), std::back_inserter(order), less);
    } else {
        // Moved rows go to their places; rows ticked in place stay among the kept ones, passed by.
        for (int row : moved)
            FHeld.remove(FTasks[static_cast<size_t>(row)].Id.Utf8().toByteArray());
        auto next = moved.begin();
        // A held kept row never lets a moved row in before it; moved rows wait for the next unheld
        // row they come before, or go to the end.
        for (int row : kept) {
            if (!IsHeld(row))
                for (; next != moved.end() && less(*next, row); ++next)
                    order.push_back(*next);
            order.push_back(row);
        }
        order.insert(order.end(), next, moved.end());
    }
    // newRows is the inverse of order: rows 0..3 with row 1 moved last give order [0,2,3,1] and
    // newRows [0,3,1,2].
    std::vector<int> newRows(order.size());
    bool same = true;
    for (size_t row = 0; row < order.size(); ++row) {
        newRows[static_cast<size_t>(order[row])] = static_cast<int>(row);
        same = same && order[row] == static_cast<int>(row);
    }
    // An unchanged order sends no reorder, only the change notices below.
    if (!same) {
        if (FObserver)
            FObserver->BeginReorder();
        std::deque<TtasksTask> tasks;
        std::vector<bool> visible(order.size());
        for (size_t row = 0; row < order.size(); ++row) {
            tasks.push_back(std::move(FTasks[static_cast<size_t>(order[row])]));
            visible[row] = FVisible[static_cast<size_t>(order[row])];
        }
        FTasks.swap(tasks);
        FVisible.swap(visible);
        if (FObserver)
            FObserver->EndReorder(newRows);
    }
    // Each moved row is reported at its new index.
    if (FObserver)
        for (int row : moved)
            FObserver->RowChanged(newRows[static_cast<size_t>(row)]);
}

void TtasksTaskList::Snooze(TtasksDB &db, const QString &id, const QDateTime &until)
{
    Store(db, TtasksStepKind::Move, {id}, [&] {
        StoreSnoozeOf(db, id, until);
        return QStringList();
    });
    // The snooze is reread from the database rather than set from until, so the list shows what
    // was stored.
    ReadSnoozes(db, id);
}

QDateTime TtasksTaskList::SnoozedUntil(const QString &id) const
{
    const auto found = FSnoozes.constFind(id.toUtf8());
    // A task without a snooze gives a null QDateTime.
    if (found == FSnoozes.constEnd())
        return {};
    return found->ToDateTime();
}

void TtasksTaskList::ReadSnoozes(TtasksDB &db, const QString &id)
{
    try {
        // A null id means all open snoozes are rebuilt; entries whose time cannot be parsed are
        // skipped.
        if (id.isNull()) {
            FSnoozes.clear();
            ForEachOpenSnooze(db, [&](QByteArrayView taskId, QByteArrayView until) {
                const TtasksDateTime at = TtasksDateTime::FromDbText(until);
                if (!at.IsNull())
                    FSnoozes.insert(taskId.toByteArray(), at);
            });
            return;
        }
        const QByteArray key = id.toUtf8();
        // The old entry is dropped before the query, so a failing query leaves this task
        // unsnoozed.
        FSnoozes.remove(key);
        const QDateTime until = SelectSnoozeOf(db, id);
        if (!until.isNull())
            FSnoozes.insert(key, TtasksDateTime(until));
    } catch (const EDatabaseError &) {
        // A file this program cannot add the table to (read only): nothing in it is snoozed.
        if (id.isNull())
            FSnoozes.clear();
    }
}

void TtasksTaskList::DeleteTask(TtasksDB &db, const QString &id)
{
    // One id goes the same way as many.
    DeleteTasks(db, {id});
}

void TtasksTaskList::DeleteTasks(TtasksDB &db, const QStringList &ids)
{
    Store(db, TtasksStepKind::Delete, ids, [&] {
        DeleteTasksById(db, ids);
        return QStringList();
    });
    if (!FDay.isValid())
        return;
    // An inexact list, or more than MostRereadOneByOne ids, is reloaded whole; otherwise each
    // listed row and its reminder and snooze state are removed directly.
    if (!FExact || ids.size() > MostRereadOneByOne)
        return ReloadAfterWrite(db);
    for (const QString &id : ids) {
        FRemindBefore.remove(id.toCaseFolded());
        FSnoozes.remove(id.toUtf8());
        if (const int row = RowOf(id); row >= 0)
            Remove(row);
    }
}

// ---- reminders

std::vector<TtasksTask> TtasksTaskList::DueInTick(const QDateTime &now)
{
    // A plan with only Now set, the other fields as TtasksTickPlan's defaults; only the due list
    // is returned, while every other effect of Announce still happens.
    TtasksTickPlan plan;
    plan.Now = now;
    return Announce(plan).Due;
}

TtasksTaskList::TAnnounced TtasksTaskList::Announce(const TtasksTickPlan &plan)
{
    TAnnounced announced;
    // An invalid previous run gives 0, and an invalid missed start gives now, which leaves an
    // empty missed span.
    const qint64 previousRun = plan.PreviousRunWatched.isValid() ? WallMsecsOf(plan.PreviousRunWatched) : 0;
    const qint64 now = WallMsecsOf(plan.Now);
    const qint64 missedFrom = plan.MissedFrom.isValid() ? WallMsecsOf(plan.MissedFrom) : now;
    // Only a task due within the longest offset (and the rule's minute) may have a reminder ahead.
    const qint64 aheadFrom = now - 60000, aheadTo = now + (qint64(FLongestBefore) * 60 + 60) * 1000;
    for (size_t row = 0; row < FTasks.size(); ++row) {
        TtasksTask &task = FTasks[row];
        // A task the rule takes in anyway gets its usual reminder, not a missed one.
        const bool inTick = plan.ByRule && IsDueInTick(task, plan.Now);
        // A task caught by the rule's tick is never also counted as missed.
        const bool missed = !inTick && IsMissedIn(task, plan);
        const qint64 due = task.Due.WallMsecs();
        const bool ahead = FLongestBefore > 0 && !task.Done() && !task.Due.IsNull() && due > aheadFrom && due <= aheadTo;
        // A snoozed reminder comes at its moment by the same rules as one at a due time; the
        // reminders of the task up to that moment were what was snoozed.
        std::optional<qint64> snoozed;
        bool snoozeInTick = false, snoozeMissed = false;
        if (!FSnoozes.isEmpty() && !task.Done()) {
            const QByteArrayView utf8 = task.Id.Utf8();
            const auto found = FSnoozes.constFind(QByteArray::fromRawData(utf8.data(), utf8.size()));
            if (found != FSnoozes.constEnd()) {
                const qint64 until = found->WallMsecs();
                snoozed = until;
                // A snooze comes by the rule within 60 s either side of now, or as missed when it
                // fell in the unwatched span after the previous run.
                snoozeInTick = plan.ByRule && std::llabs(now - until) / 1000 <= 60;
                snoozeMissed = !snoozeInTick && plan.MissedFrom.isValid() && until > missedFrom && until <= now
                               && !(plan.PreviousRunWatched.isValid() && until <= previousRun);
            }
        }
        // Tasks with nothing to announce are passed over before any lookup.
        if (!inTick && !missed && !ahead && !snoozeInTick && !snoozeMissed)
            continue;
        const QString id = task.Id.ToString();
        const QString folded = id.toCaseFolded();
        // Reminder offsets are keyed by case-folded ids.
        const auto found = FRemindBefore.constFind(folded);
        const QList<int> offsets = found == FRemindBefore.constEnd() ? QList<int>() : *found;
        bool shown = false;

        // Reminders ahead of the due time: by the rule within a minute of their time, or fallen in
        // the unwatched span while the due time is still to come. Of several at once, the one
        // nearest the due time speaks; each is made once for a due time, whatever the clock does.
        int speaks = -1;
        for (int before : offsets) {
            // An offset of 0 is the reminder at the due time, handled below.
            if (before == 0)
                continue;
            const qint64 at = due - qint64(before) * 60000;
            // A reminder at or before the snooze moment was snoozed away.
            if (snoozed && at <= *snoozed)
                continue;
            const bool byRule = plan.ByRule && std::llabs(now - at) / 1000 <= 60;
            const bool caught = plan.MissedFrom.isValid() && at > missedFrom && at <= now && due > now;
            if ((!byRule && !caught) || (plan.PreviousRunWatched.isValid() && at <= previousRun))
                continue;
            // Keyed by folded id, due time and offset, so moving the due time lets every reminder
            // come again.
            const QPair<QPair<QString, qint64>, int> key({folded, due}, before);
            if (FAnnouncedBefore.contains(key))
                continue;
            FAnnouncedBefore.insert(key);
            // The first offset that qualifies speaks; later ones are still marked announced. A
            // caught reminder gives the minutes left rounded up: 90,000 ms gives 2.
            if (speaks < 0)
                speaks = byRule ? before : static_cast<int>((due - now + 59999) / 60000);
        }
        if (speaks >= 0) {
            announced.Before.push_back({task, speaks});
            shown = true;
        }

        // At the due time, for a task that carries that reminder; one that carries only reminders
        // ahead is caught up when none of them was made.
        bool atDue = inTick || missed;
        // A task with offsets but none of 0 gets a due-time reminder only when it was missed and
        // no reminder ahead was made for this due time.
        if (atDue && !offsets.isEmpty() && !offsets.contains(0))
            atDue = missed && !AnnouncedBefore(folded, due, offsets);
        // What fell due by the previous run's end was that run's to announce.
        if (atDue && plan.PreviousRunWatched.isValid() && due <= previousRun)
            atDue = false;
        if (atDue && snoozed && due <= *snoozed)
            atDue = false;
        const QPair<QString, qint64> key(folded, due);
        // A repeat of the same due time is only suppressed for missed reminders or after the clock
        // went back.
        if (atDue && (missed || plan.ClockWentBack) && FAnnounced.contains(key))
            atDue = false;
        if (atDue) {
            FAnnounced.insert(key);
            task.Notified = true;
            (missed ? announced.Missed : announced.Due).push_back(task);
            shown = true;
        }
        // A snooze speaks only when the due-time reminder did not, once per snooze moment.
        if (!atDue && (snoozeInTick || snoozeMissed)) {
            const QPair<QString, qint64> snoozeKey(folded, *snoozed);
            if (!FAnnouncedSnoozes.contains(snoozeKey)) {
                FAnnouncedSnoozes.insert(snoozeKey);
                (snoozeMissed ? announced.Missed : announced.Due).push_back(task);
                shown = true;
            }
        }
        if (!shown)
            continue;
        // A task announced again is not listed twice among the notified ids.
        if (!IsNotified(id))
            FNotifiedIds << id;
        FNotifiedSummaries.insert(folded, task.Summary.ToString());
        if (FObserver)
            FObserver->RowChanged(static_cast<int>(row));
    }
    return announced;
}

bool TtasksTaskList::AnnouncedBefore(const QString &foldedId, qint64 due, const QList<int> &offsets) const
{
    // Only positive offsets count, as 0 is the due-time reminder itself.
    for (int before : offsets)
        if (before > 0 && FAnnouncedBefore.contains({{foldedId, due}, before}))
            return true;
    return false;
}

QList<int> TtasksTaskList::RemindBeforeOf(const QString &id) const
{
    // No entry gives an empty list, meaning the task is reminded at its due time only.
    return FRemindBefore.value(id.toCaseFolded());
}

void TtasksTaskList::ReadRemindBefore(TtasksDB &db, const QString &id)
{
    try {
        if (id.isNull()) {
            // Stored ids are folded on the way in, so lookups ignore letter case.
            FRemindBefore.clear();
            const QHash<QString, QList<int>> stored = SelectOpenRemindBefore(db);
            for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
                FRemindBefore[it.key().toCaseFolded()] = it.value();
        } else {
            const QList<int> offsets = SelectRemindBefore(db, id);
            if (offsets.isEmpty()) {
                FRemindBefore.remove(id.toCaseFolded());
            } else {
                // offsets.back() is taken as the longest offset.
                FRemindBefore.insert(id.toCaseFolded(), offsets);
                // Kept wide until the next reload: a wider look costs a little, never a reminder.
                FLongestBefore = std::max(FLongestBefore, offsets.back());
            }
            return;
        }
    } catch (const EDatabaseError &) {
        // A file this program cannot add the table to (read only): its tasks are reminded at the due time.
        if (id.isNull())
            FRemindBefore.clear();
        else
            return;
    }
    // After a full read the longest offset is recomputed, which can also shrink it.
    FLongestBefore = 0;
    for (const QList<int> &offsets : std::as_const(FRemindBefore))
        FLongestBefore = std::max(FLongestBefore, offsets.isEmpty() ? 0 : offsets.back());
}

void TtasksTaskList::MarkAllRead()
{
    // Nothing notified: no notices sent.
    if (FNotifiedIds.isEmpty())
        return;
    QSet<QString> read;
    for (const QString &id : std::as_const(FNotifiedIds))
        read.insert(id.toCaseFolded());
    // The lists are emptied before the notices, so the observer already sees the rows as read.
    FNotifiedIds.clear();
    FNotifiedSummaries.clear();
    if (FObserver)
        for (size_t row = 0; row < FTasks.size(); ++row)
            if (read.contains(FTasks[row].Id.ToString().toCaseFolded()))
                FObserver->RowChanged(static_cast<int>(row));
}

void TtasksTaskList::MarkNotified(const QString &id)
{
    if (IsNotified(id))
        return;
    FNotifiedIds << id;
    // The summary is only kept while the task is listed; NotifiedSummaries skips ids without one.
    if (const TtasksTask *task = TaskById(id))
        FNotifiedSummaries.insert(id.toCaseFolded(), task->Summary.ToString());
    // Rows are matched ignoring case, as the other notification state is.
    if (FObserver)
        for (size_t row = 0; row < FTasks.size(); ++row)
            if (FTasks[row].Id.ToString().compare(id, Qt::CaseInsensitive) == 0)
                FObserver->RowChanged(static_cast<int>(row));
}

QStringList TtasksTaskList::NotifiedSummaries() const
{
    QStringList summaries;
    // Summaries come in the order the ids were notified.
    for (const QString &id : FNotifiedIds)
        if (const auto found = FNotifiedSummaries.constFind(id.toCaseFolded()); found != FNotifiedSummaries.constEnd())
            summaries << *found;
    return summaries;
}

// ---- selection

void TtasksTaskList::ChangeSelection(const QList<int> &selectedRows, const QList<int> &deselectedRows)
{
    auto sorted = [this](QList<int> rows) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        // Rows are sorted, duplicates dropped and rows outside the list ignored before use.
        rows.removeIf([this](int row) { return row < 0 || row >= Count(); });
        return rows;
    };
    QHash<QString, int> dropped;
    // Deselected rows are counted per folded id, so each count removes that many matching entries
    // from the selection, earliest first.
    for (int row : sorted(deselectedRows))
        ++dropped[TaskAt(row).Id.ToString().toCaseFolded()];
    if (!dropped.isEmpty()) {
        QStringList kept;
        for (const QString &id : std::as_const(FSelectedIds)) {
            auto it = dropped.find(id.toCaseFolded());
            if (it != dropped.end() && it.value() > 0)
                --it.value();
            else
                kept << id;
        }
        FSelectedIds = kept;
    }
    // Selected rows are appended in row order, after the deselection has been applied.
    for (int row : sorted(selectedRows))
        FSelectedIds << TaskAt(row).Id.ToString();
}

void TtasksTaskList::ChangeSelection(const QItemSelection &selected, const QItemSelection &deselected)
{
    // By ranges, so that selecting every row of a long list stays linear.
    auto rowsOf = [](const QItemSelection &selection) {
        QList<int> rows;
        // Each range is expanded into its rows from top to bottom.
        for (const QItemSelectionRange &range : selection)
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows << row;
        return rows;
    };
    ChangeSelection(rowsOf(selected), rowsOf(deselected));
}
