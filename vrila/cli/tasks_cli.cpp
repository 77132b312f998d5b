/*
 * Turns the tasks program's command-line words into a TtasksCliCommand and carries it out against
 * the task database, returning output text, error text and a status instead of printing.
 * ParseCliArguments checks each option against its command and validates due dates, repeat rules
 * and account addresses early. RunCliCommand dispatches to the add, list, tags and per-task
 * runners, and it turns any EqorError from the database into a usage failure. RunCliArguments
 * chains the two and refuses quick. Tasks are named by id prefixes, and both list output and
 * ambiguity messages print them through CliTaskLine with one shared prefix length.
 */
#include "tasks_cli.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_csv.h"
#include "tasks_db.h"
#include "tasks_reminders.h"
#include "tasks_repeat.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_sync_caldav.h"
#include "tasks_tags.h"
#include "tasks_task_list.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace {

// An id given to done, undone or delete needs at least this many characters; ParseCliArguments
// refuses shorter ones.
constexpr int MinIdPrefix = 4;
// The least prefix length shown for a task id in list lines and in the "Added" line; ShownPrefixes
// lengthens it when ids clash.
constexpr int ShownIdPrefix = 8;

struct TCommandWord
{
    const char *Word;
    TtasksCliKind Kind;
};
// The one table for both directions: KindOf maps a word to its kind, and WordOf maps a kind back
// to its word. None and Help have no word here, so WordOf gives an empty string for them.
const TCommandWord CommandWords[] = {{"add", TtasksCliKind::Add},       {"list", TtasksCliKind::List},
                                     {"done", TtasksCliKind::Done},     {"undone", TtasksCliKind::Undone},
                                     {"delete", TtasksCliKind::Delete}, {"quick", TtasksCliKind::Quick},
                                     {"sync", TtasksCliKind::Sync},     {"tags", TtasksCliKind::Tags}};

// Exact, case-sensitive match, so "List" is not a command. Any other word gives None, which
// IsCliCommandWord uses to tell a command from other arguments.
TtasksCliKind KindOf(const QString &word)
{
    for (const TCommandWord &command : CommandWords)
        if (word == QLatin1String(command.Word))
            return command.Kind;
    return TtasksCliKind::None;
}

QString WordOf(TtasksCliKind kind)
{
    for (const TCommandWord &command : CommandWords)
        if (command.Kind == kind)
            return QString::fromLatin1(command.Word);
    return QString();
}

// Every failure's text gets the "vrila: " prefix and a trailing newline, so a caller can write Err
// as it stands; Out stays empty.
TtasksCliResult Failure(int status, const QString &message)
{
    TtasksCliResult result;
    result.Status = status;
    result.Err = QStringLiteral("vrila: %1\n").arg(message);
    return result;
}

// One task as read for the command line.
struct TCliTask
{
    QString Id;
    QString Summary;
    QDateTime Due;
    bool Done = false;
    QStringList TagIds;
    QJsonObject Columns; // every stored column, for --json
};

// Every task (the export's statement), or those the window lists today (the list statement).
QList<TCliTask> ReadTasks(TtasksDB &db, bool all, bool withColumns)
{
    QList<TCliTask> tasks;
    // The indices are filled by the columns callback from the result's names, and the row callback
    // reads through them; they stay -1 until that callback has run for the statement.
    int id = -1, summary = -1, due = -1, finished = -1, tagIds = -1;
    QStringList names;
    const TtasksRowCallback columns = [&](const TtasksRowView &view) {
        id = view.RequiredColumn(QStringLiteral("taskid"));
        summary = view.RequiredColumn(QStringLiteral("summary"));
        due = view.RequiredColumn(QStringLiteral("duedt"));
        finished = view.RequiredColumn(QStringLiteral("finisheddt"));
        tagIds = view.RequiredColumn(QStringLiteral("tagsids"));
        names.clear();
        for (int column = 0; column < view.ColumnCount(); ++column)
            names << view.ColumnName(column);
    };
    const TtasksRowCallback row = [&](const TtasksRowView &view) {
        TCliTask task;
        task.Id = view.Text(id);
        task.Summary = view.Text(summary);
        task.Due = view.DateTime(due);
        task.Done = !view.IsNull(finished);
        // Tag ids are stored as one comma-separated text. Empty pieces are dropped, so an empty or
        // null column gives no ids.
        task.TagIds = view.Text(tagIds).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (withColumns) {
            for (int column = 0; column < names.size(); ++column) {
                // The raw tag ids column is kept out of Columns; RunList puts a "tags" array of
                // names there instead.
                if (column == tagIds)
                    continue;
                const QVariant value = view.Value(column);
                QJsonValue json;
                // Maps each stored value to JSON. Null stays null, integers and doubles become
                // numbers, blobs become base64 text, and anything else becomes its string form.
                if (value.isNull())
                    json = QJsonValue(QJsonValue::Null);
                else if (value.typeId() == QMetaType::LongLong)
                    json = value.toLongLong();
                else if (value.typeId() == QMetaType::Double)
                    json = value.toDouble();
                else if (value.typeId() == QMetaType::QByteArray)
                    json = QString::fromLatin1(value.toByteArray().toBase64());
                else
                    json = value.toString();
                task.Columns.insert(names[column], json);
            }
        }
        tasks << std::move(task);
    };
    // all reads every task with the CSV export's statement; otherwise only the tasks the window
    // lists for today's date are read.
    if (all)
        db.ForEachRow(QString::fromLatin1(CSVExportStatement), {}, row, columns);
    else
        ForEachListedTask(db, qor::Now().date(), row, columns);
    return tasks;
}

struct TTag
{
    QString Id;
    QString Title;
};

QList<TTag> ReadTags(TtasksDB &db)
{
    QList<TTag> tags;
    ForEachTag(db, [&](const TtasksTagFields &tag) { tags << TTag{tag.Id, tag.Title}; });
    return tags;
}

// The tag a name stands for, by the rule the imports and the sync use.
std::optional<TTag> FindTag(const QList<TTag> &tags, const QString &name)
{
    // FindTagByName works on the titles, built in the order of tags, so the index it returns
    // points into tags directly.
    QStringList titles;
    for (const TTag &tag : tags)
        titles << tag.Title;
    const qsizetype found = FindTagByName(titles, name);
    if (found < 0)
        return std::nullopt;
    return tags[found];
}

TtasksCliResult UnknownTag(const QList<TTag> &tags, const QString &name)
{
    QStringList known;
    for (const TTag &tag : tags)
        known << tag.Title;
    // The message lists every known title, or says there are none, and in both cases shows the
    // --new-tag spelling that would make the tag.
    return Failure(CliUsage, known.isEmpty()
                                 ? QStringLiteral("unknown tag '%1'; there are no tags yet (--new-tag '%1' makes it)").arg(name)
                                 : QStringLiteral("unknown tag '%1'; known tags: %2 (--new-tag '%1' makes it)")
                                       .arg(name, known.join(QStringLiteral(", "))));
}

// Prefixes of at least ShownIdPrefix letters that tell the given tasks apart.
QStringList ShownPrefixes(const QList<TCliTask> &tasks)
{
    // Starts at ShownIdPrefix and grows by one while two ids share a full-length prefix. Example:
    // with ids "abcdefgh1" and "abcdefgh2", both give "abcdefgh" at 8, so length becomes 9 and
    // both show in full.
    int length = ShownIdPrefix;
    while (true) {
        QSet<QString> seen;
        bool clash = false;
        for (const TCliTask &task : tasks) {
            const QString prefix = task.Id.left(length);
            // A prefix shorter than length is a whole id, and repeats of such prefixes are not
            // counted as clashes. That ends the loop: even two equal ids stop clashing once length
            // passes their size.
            if (seen.contains(prefix) && prefix.size() == length) {
                clash = true;
                break;
            }
            seen.insert(prefix);
        }
        if (!clash)
            break;
        ++length;
    }
    QStringList prefixes;
    for (const TCliTask &task : tasks)
        prefixes << task.Id.left(length);
    return prefixes;
}

QString Lines(const QList<TCliTask> &tasks)
{
    // Every line uses the same prefix length, so the columns line up.
    const QStringList prefixes = ShownPrefixes(tasks);
    QString text;
    for (qsizetype i = 0; i < tasks.size(); ++i)
        text += CliTaskLine(prefixes[i], tasks[i].Done, tasks[i].Due, tasks[i].Summary) + QLatin1Char('\n');
    return text;
}

// The task an id or a prefix of one names: an exact id first, then the tasks whose id starts with
// it, in the same case, else in any case.
struct TFound
{
    std::optional<TCliTask> Task;
    QList<TCliTask> Matches; // more than one: ambiguous
};

// Reads every task, not only the listed ones, so finished and older tasks can be named too.
TFound FindTask(TtasksDB &db, const QString &id)
{
    QList<TCliTask> same, anyCase;
    for (TCliTask &task : ReadTasks(db, true, false)) {
        // An exact id wins at once, even when other ids start with it.
        if (task.Id == id)
            return {task, {}};
        if (task.Id.startsWith(id))
            same << task;
        else if (task.Id.startsWith(id, Qt::CaseInsensitive))
            anyCase << task;
    }
    // Prefix matches in the same case come first, and case-insensitive ones count only when there
    // are none. Example: "AbCd" with ids "AbCd12" and "abcd34" finds only the first.
    const QList<TCliTask> &matches = same.isEmpty() ? anyCase : same;
    if (matches.size() == 1)
        return {matches.first(), {}};
    // No task with an empty Matches means no id fits at all; two or more matches go back for the
    // ambiguity message.
    return {std::nullopt, matches};
}

TtasksCliResult RunList(const TtasksCliCommand &command, TtasksDB &db)
{
    // Only the first --tag counts; ParseCliArguments already refuses a second one for list.
    const QList<TTag> tags = ReadTags(db);
    QString tagId;
    if (!command.Tags.isEmpty()) {
        const std::optional<TTag> tag = FindTag(tags, command.Tags.first());
        if (!tag)
            return UnknownTag(tags, command.Tags.first());
        tagId = tag->Id;
    }
    // Stored columns are read only for --json, where they are the output.
    QList<TCliTask> tasks = ReadTasks(db, command.All, command.Json);
    if (!tagId.isEmpty())
        tasks.removeIf([&](const TCliTask &task) { return !task.TagIds.contains(tagId); });
    TtasksCliResult result;
    if (!command.Json) {
        result.Out = Lines(tasks);
        return result;
    }
    // A tag id with no matching tag shows as the id itself, through the default of titles.value.
    QHash<QString, QString> titles;
    for (const TTag &tag : tags)
        titles.insert(tag.Id, tag.Title);
    QHash<QString, TtasksRepeat> repeats;
    // All repeats are read once into a map keyed by task id (column 0); columns 1 and 2 hold the
    // rule and the mode's text.
    db.ForEachRow(tasks::sql::SelectAllRepeats, {}, [&](const TtasksRowView &row) {
        repeats.insert(row.Text(0), TtasksRepeat{row.Text(1), RepeatModeFromText(row.Text(2))});
    });
    QJsonArray array;
    for (TCliTask &task : tasks) {
        QStringList names;
        for (const QString &id : task.TagIds)
            names << titles.value(id, id);
        names.sort(Qt::CaseInsensitive); // as the tag tabs order them, not by their random ids
        task.Columns.insert(QStringLiteral("tags"), QJsonArray::fromStringList(names));
        const auto repeat = repeats.constFind(task.Id);
        task.Columns.insert(QStringLiteral("repeat"),
                            repeat == repeats.cend()
                                ? QJsonValue(QJsonValue::Null)
                                : QJsonObject{{QStringLiteral("rule"), repeat->Rule},
                                              {QStringLiteral("mode"), RepeatModeText(repeat->Mode)}});
        // Minutes before the due time; stored as none, that is the due time itself.
        QList<int> before = SelectRemindBefore(db, task.Id);
        // An empty list of reminders stands for one at the due time itself, so the JSON always has
        // at least one entry, 0.
        if (before.isEmpty())
            before << 0;
        QJsonArray reminders;
        for (int minutes : before)
            reminders.append(minutes);
        task.Columns.insert(QStringLiteral("remind_before"), reminders);
        array.append(task.Columns);
    }
    // One indented JSON array, one object per task, in the order the tasks were read.
    result.Out = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
    return result;
}

TtasksCliResult RunTags(TtasksDB &db)
{
    QStringList titles;
    for (const TTag &tag : ReadTags(db))
        titles << tag.Title;
    // Sorted case-insensitively, the same order the JSON tag names get.
    titles.sort(Qt::CaseInsensitive);
    TtasksCliResult result;
    for (const QString &title : titles)
        result.Out += title + QLatin1Char('\n');
    return result;
}

TtasksCliResult RunAdd(const TtasksCliCommand &command, TtasksDB &db, TtasksTaskList &list,
                       const std::function<void()> &afterWrite)
{
    TtasksTaskFields fields;
    fields.Id = NewId();
    fields.Summary = command.Summary;
    fields.Note = command.Note;
    if (command.HasDue) {
        // Parsed again against the current time and the current night rule. ParseCliArguments only
        // checked the text with a default TtasksNightRule, so the date stored here follows the
        // user's rule.
        const std::optional<QDateTime> due = ParseWhen(command.Due, qor::Now(), CurrentNightRule());
        if (!due)
            return Failure(CliUsage, QStringLiteral("cannot read the due date '%1'").arg(command.Due));
        fields.Due = *due;
    } else {
        // What the window's editor starts a new task with.
        fields.Due = DueDateFromNow(DueChoiceHours(GeneralDueChoiceOf(tasks::default_duedatetime)));
    }
    fields.RemindBefore = DefaultRemindBefore();
    // The rule is checked again here and stored normalized; without --after-done the repeat counts
    // by the calendar.
    if (!command.Repeat.isEmpty()) {
        if (const QString error = RepeatRuleError(command.Repeat); !error.isEmpty())
            return Failure(CliUsage, error);
        fields.Repeat = TtasksRepeat{NormalizedRepeatRule(command.Repeat),
                                     command.AfterDone ? TtasksRepeatMode::AfterDone : TtasksRepeatMode::Calendar};
    }
    QList<TTag> tags = ReadTags(db);
    QStringList make; // names no tag has, to be made
    for (const QString &name : command.Tags) {
        // A name that matches a known tag, including one made earlier in this loop, adds that
        // tag's id only once.
        if (const std::optional<TTag> tag = FindTag(tags, name)) {
            if (!fields.TagIds.contains(tag->Id))
                fields.TagIds << tag->Id;
            continue;
        }
        // A name no tag has may be made only with --create, or when the same name was given
        // through --new-tag.
        if (!command.Create && !command.NewTags.contains(name))
            return UnknownTag(tags, name);
        // Among the known ones now, so that "Cafe" and "café" given together make one tag.
        const TTag made{NewId(), name.trimmed()};
        tags << made;
        make << made.Id;
        fields.TagIds << made.Id;
    }
    TtasksCliResult result;
    // Only the tags made by this command are stored, and they are stored before the task, so every
    // id in its TagIds names a stored tag.
    for (const TTag &tag : tags)
        if (make.contains(tag.Id)) {
            StoreTag(db, tag.Id, tag.Title, 0, true); // the default colour, as an import's new tag
            result.TagsMade = true;
        }
    list.SaveTask(db, fields, true);
    // afterWrite runs only after a write; every failure above returns before it.
    if (afterWrite)
        afterWrite();
    // Shows the first ShownIdPrefix characters of the new id, without looking for clashes with
    // other ids.
    result.Out = QStringLiteral("Added %1\n").arg(CliTaskLine(fields.Id.left(ShownIdPrefix), false, fields.Due, fields.Summary));
    return result;
}

TtasksCliResult RunOnTask(const TtasksCliCommand &command, TtasksDB &db, TtasksTaskList &list,
                          const std::function<void()> &afterWrite)
{
    // Coming through ParseCliArguments, command.Id has at least MinIdPrefix characters.
    const TFound found = FindTask(db, command.Id);
    if (!found.Task) {
        if (found.Matches.isEmpty())
            return Failure(CliNotFound, QStringLiteral("no task has the id '%1'").arg(command.Id));
        // Example: "abcd" starting three ids gives "'abcd' is the start of 3 tasks' ids:" in Err,
        // followed by the three task lines, with status CliNotFound.
        TtasksCliResult result = Failure(CliNotFound, QStringLiteral("'%1' is the start of %2 tasks' ids:").arg(command.Id).arg(found.Matches.size()));
        result.Err += Lines(found.Matches);
        return result;
    }
    const TCliTask &task = *found.Task;
    TtasksCliResult result;
    switch (command.Kind) {
    case TtasksCliKind::Done:
        // Finishing a finished task writes nothing and returns before afterWrite; Undone does the
        // same for an open task.
        if (task.Done) {
            result.Out = QStringLiteral("Already done: %1\n").arg(task.Summary);
            return result;
        }
        // The tick's own path: a finish at the time it is made.
        list.SetFinished(db, task.Id, qor::Now());
        result.Out = QStringLiteral("Done: %1\n").arg(task.Summary);
        break;
    case TtasksCliKind::Undone:
        if (!task.Done) {
            result.Out = QStringLiteral("Not done: %1\n").arg(task.Summary);
            return result;
        }
        // An invalid QDateTime clears the finish, which reopens the task.
        list.SetFinished(db, task.Id, QDateTime());
        result.Out = QStringLiteral("Undone: %1\n").arg(task.Summary);
        break;
    // From RunCliCommand only Delete reaches this branch.
    default:
        list.DeleteTask(db, task.Id);
        result.Out = QStringLiteral("Deleted: %1\n").arg(task.Summary);
        break;
    }
    if (afterWrite)
        afterWrite();
    return result;
}

} // namespace

bool IsCliCommandWord(const QString &word)
{
    return KindOf(word) != TtasksCliKind::None;
}

TtasksCliParsed ParseCliArguments(const QStringList &arguments)
{
    TtasksCliParsed parsed;
    // When the first word is no command word, neither Command nor Error is set.
    if (arguments.isEmpty() || !IsCliCommandWord(arguments.first()))
        return parsed;
    TtasksCliCommand command;
    command.Kind = KindOf(arguments.first());
    const QString word = arguments.first();
    // fail puts the command word before the message in Error and returns parsed with Command still
    // unset.
    const auto fail = [&](const QString &message) {
        parsed.Error = QStringLiteral("%1: %2").arg(word, message);
        return parsed;
    };
    QStringList positional;
    bool optionsEnd = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString argument = arguments[i];
        // After "--", any word not starting with "-", and a lone "-" are positional words, such as
        // the words of add's summary.
        if (optionsEnd || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            positional << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Help ends the parse at once, whatever follows; the command it was asked for goes into
        // HelpFor.
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            command.HelpFor = command.Kind;
            command.Kind = TtasksCliKind::Help;
            parsed.Command = command;
            return parsed;
        }
        QString value;
        bool inlineValue = false;
        // Only long options take "--name=value". Example: "--due=tomorrow" gives argument "--due"
        // and value "tomorrow".
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); argument.startsWith(QLatin1String("--")) && equals > 0) {
            value = argument.mid(equals + 1);
            argument = argument.left(equals);
            inlineValue = true;
        }
        // Gives the inline value when there is one, else the next argument, which it consumes by
        // advancing i; nullopt when no argument is left.
        const auto takeValue = [&]() -> std::optional<QString> {
            if (inlineValue)
                return value;
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // A flag refuses an inline value, so "--all=x" falls through to the unknown-option
        // failure.
        const auto flag = [&](bool &field) {
            if (inlineValue)
                return false;
            field = true;
            return true;
        };
        const TtasksCliKind kind = command.Kind;
        // Each option is accepted only for its command; anything else falls through to "unknown
        // option", which quotes the argument as it was typed.
        if (kind == TtasksCliKind::Add && argument == QLatin1String("--after-done") && flag(command.AfterDone))
            continue;
        if (kind == TtasksCliKind::Add && argument == QLatin1String("--create") && flag(command.Create))
            continue;
        if (kind == TtasksCliKind::Add && (argument == QLatin1String("--note") || argument == QLatin1String("--due")
                                           || argument == QLatin1String("--tag") || argument == QLatin1String("--new-tag")
                                           || argument == QLatin1String("--repeat"))) {
            std::optional<QString> taken = takeValue();
            if (!taken)
                return fail(QStringLiteral("%1 needs a value").arg(argument));
            if (argument == QLatin1String("--note")) {
                command.Note = *taken;
            } else if (argument == QLatin1String("--due")) {
                if (command.HasDue)
                    return fail(QStringLiteral("--due is given twice"));
                // `--due 2026-12-24 18:00` or `--due mon 9:00` typed without quotes: the time is the due
                // date's, not the summary's last word.
                static const QRegularExpression dateOnly(
                    QStringLiteral("^(\\d{4}-\\d{2}-\\d{2}|mon|tue|wed|thu|fri|sat|sun|monday|tuesday|wednesday|"
                                   "thursday|friday|saturday|sunday)$"),
                    QRegularExpression::CaseInsensitiveOption);
                static const QRegularExpression timeOnly(QStringLiteral("^\\d{1,2}:\\d{2}$"));
                // Example: "--due mon 9:00" typed without quotes gives taken "mon" and a next word
                // "9:00", which are joined to "mon 9:00", with i moved past the time.
                if (dateOnly.match(taken->trimmed()).hasMatch() && i + 1 < arguments.size()
                    && timeOnly.match(arguments[i + 1]).hasMatch())
                    taken = taken->trimmed() + QLatin1Char(' ') + arguments[++i];
                // Checked with the current time and a default night rule, only to refuse
                // unreadable text early; RunAdd parses the stored text again.
                if (!ParseWhen(*taken, QDateTime::currentDateTime(), TtasksNightRule()))
                    return fail(QStringLiteral("cannot read the due date '%1' (hour, 4hours, today, tomorrow, unplanned, "
                                               "a weekday such as fri or \"mon 9:00\", YYYY-MM-DD or "
                                               "\"YYYY-MM-DD HH:MM\")").arg(*taken));
                command.Due = *taken;
                command.HasDue = true;
            } else if (argument == QLatin1String("--repeat")) {
                if (!command.Repeat.isEmpty())
                    return fail(QStringLiteral("--repeat is given twice"));
                if (const QString error = RepeatRuleError(*taken); !error.isEmpty())
                    return fail(error);
                // Stored trimmed; RunAdd stores it normalized.
                command.Repeat = taken->trimmed();
            } else {
                // Both --tag and --new-tag add to Tags; --new-tag also marks the name as one that
                // may be made.
                if (taken->trimmed().isEmpty())
                    return fail(QStringLiteral("%1 needs a tag's name").arg(argument));
                command.Tags << *taken;
                if (argument == QLatin1String("--new-tag"))
                    command.NewTags << *taken;
            }
            continue;
        }
        if (kind == TtasksCliKind::List) {
            if (argument == QLatin1String("--all") && flag(command.All))
                continue;
            if (argument == QLatin1String("--json") && flag(command.Json))
                continue;
            if (argument == QLatin1String("--tag")) {
                const std::optional<QString> taken = takeValue();
                if (!taken)
                    return fail(QStringLiteral("--tag needs a value"));
                if (!command.Tags.isEmpty())
                    return fail(QStringLiteral("--tag is given twice"));
                command.Tags << *taken;
                continue;
            }
        }
        // Sync's --account and --user are trimmed, must not be blank, and may each be given once.
        if (kind == TtasksCliKind::Sync && (argument == QLatin1String("--account") || argument == QLatin1String("--user"))) {
            const std::optional<QString> taken = takeValue();
            if (!taken || taken->trimmed().isEmpty())
                return fail(QStringLiteral("%1 needs a value").arg(argument));
            QString &field = argument == QLatin1String("--account") ? command.Account : command.User;
            if (!field.isEmpty())
                return fail(QStringLiteral("%1 is given twice").arg(argument));
            field = taken->trimmed();
            continue;
        }
        return fail(QStringLiteral("unknown option '%1'").arg(arguments[i]));
    }
    switch (command.Kind) {
    case TtasksCliKind::Add:
        // The positional words, joined by single spaces, form the summary, so "add buy milk" gives
        // "buy milk".
        command.Summary = positional.join(QLatin1Char(' '));
        if (command.Summary.trimmed().isEmpty())
            return fail(QStringLiteral("the task needs a summary"));
        if (command.AfterDone && command.Repeat.isEmpty())
            return fail(QStringLiteral("--after-done needs --repeat"));
        if (command.Create && command.Tags.isEmpty())
            return fail(QStringLiteral("--create needs --tag"));
        break;
    case TtasksCliKind::Done:
    case TtasksCliKind::Undone:
    case TtasksCliKind::Delete:
        if (positional.size() != 1)
            return fail(QStringLiteral("give one task id"));
        command.Id = positional.first();
        // Example: "abc" is refused and "abcd" passes; the prefix is matched later by FindTask.
        if (command.Id.size() < MinIdPrefix)
            return fail(QStringLiteral("an id needs at least %1 letters").arg(MinIdPrefix));
        break;
    case TtasksCliKind::Sync:
        if (!positional.isEmpty())
            return fail(QStringLiteral("unexpected argument '%1'").arg(positional.first()));
        if (!command.User.isEmpty() && command.Account.isEmpty())
            return fail(QStringLiteral("--user needs --account"));
        if (!command.Account.isEmpty()) {
            // The account address is checked by the sync module while parsing, before anything is
            // stored.
            if (const QString wrong = tasks::sync::CheckServerAddress(QUrl(command.Account)); !wrong.isEmpty())
                return fail(wrong);
        }
        break;
    // list, tags and quick take no positional words.
    default:
        if (!positional.isEmpty())
            return fail(QStringLiteral("unexpected argument '%1'").arg(positional.first()));
        break;
    }
    parsed.Command = command;
    return parsed;
}

std::optional<QDateTime> ParseWhen(const QString &text, const QDateTime &now, const TtasksNightRule &rule)
{
    // Leading and trailing spaces are ignored; words and weekday names match in any case.
    const QString when = text.trimmed();
    struct TChoice
    {
        const char *Word;
        TtasksDueChoice Choice;
    };
    // "Today" is the list menu's: four hours on, as its move item and the editor's "4 Hours" count.
    static const TChoice choices[] = {{"hour", TtasksDueChoice::Hour},
                                      {"4hours", TtasksDueChoice::FourHours},
                                      {"today", TtasksDueChoice::FourHours},
                                      {"tomorrow", TtasksDueChoice::Tomorrow},
                                      {"unplanned", TtasksDueChoice::Unplanned}};
    // The words go through DueDateFromNow with that choice's hours, the given now and the night
    // rule.
    for (const TChoice &choice : choices)
        if (when.compare(QLatin1String(choice.Word), Qt::CaseInsensitive) == 0)
            return DueDateFromNow(DueChoiceHours(choice.Choice), now, rule);
    // A weekday: the next such day after today, at the day's start or the time given.
    static const QRegularExpression weekday(QStringLiteral("^([a-z]+)(?:\\s+(\\d{1,2}):(\\d{2}))?$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Any single word of letters matches here, so a word that names no day gives nullopt without
    // trying the date pattern.
    if (const QRegularExpressionMatch match = weekday.match(when); match.hasMatch()) {
        static const char *const names[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
        const QString word = match.captured(1).toLower();
        // day counts 1 for Monday to 7 for Sunday, as QDate::dayOfWeek does; a day matches by its
        // full name or its first three letters.
        for (int day = 1; day <= 7; ++day) {
            const QString name = QString::fromLatin1(names[day - 1]);
            if (word != name && word != name.left(3))
                continue;
            QTime time(0, 0);
            if (match.hasCaptured(2))
                time = QTime(match.captured(2).toInt(), match.captured(3).toInt());
            // A time such as 25:00 or 9:75 makes an invalid QTime, and the text is refused.
            if (!time.isValid())
                return std::nullopt;
            const QDate today = now.date();
            // Always 1 to 7 days ahead, so today's own weekday means next week. Example: on a
            // Wednesday (3), "fri" (5) gives (5-3+6)%7+1 = 2 days, and "wed" gives (0+6)%7+1 = 7.
            const int ahead = (day - today.dayOfWeek() + 6) % 7 + 1;
            return QDateTime(today.addDays(ahead), time);
        }
        return std::nullopt;
    }
    // A date with an optional time after a space or a "T"; the hour may have one or two digits.
    static const QRegularExpression dateTime(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?:[ T](\\d{1,2}):(\\d{2}))?$"));
    const QRegularExpressionMatch match = dateTime.match(when);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    QTime time(0, 0);
    if (match.hasCaptured(4))
        time = QTime(match.captured(4).toInt(), match.captured(5).toInt());
    // Fields such as month 13 or a day past the month's end make an invalid QDate and are refused.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

QString CliHelpText()
{
    return QStringLiteral(
        "Commands:\n"
        "  add SUMMARY [--note TEXT] [--due WHEN] [--tag NAME]... [--new-tag NAME]... [--create]\n"
        "      [--repeat RULE [--after-done]]   Add a task.\n"
        "  list [--all] [--tag NAME] [--json]   The tasks the window lists (every task with --all).\n"
        "  tags                                 The tags' names, one a line.\n"
        "  done ID | undone ID | delete ID      Finish, reopen or delete a task; ID may be the\n"
        "                                       start of an id (4 letters at least).\n"
        "  quick                                A small window that adds one task.\n"
        "  sync [--account URL [--user NAME]]   Sync with the CalDAV server now, or set up its account.\n"
        "WHEN is hour, 4hours, today, tomorrow, unplanned, a weekday (fri, \"mon 9:00\"), YYYY-MM-DD\n"
        "or \"YYYY-MM-DD HH:MM\".\n"
        "While Vrila runs, a command is carried out by it and its window shows the change at once.\n"
        "A second start shows the window of the one that runs.\n"
        "Exit status: 0 done, 1 no such task or a failed sync, 2 bad arguments, a refused write\n"
        "or no sync account.\n");
}

QString CliCommandHelpText(TtasksCliKind kind)
{
    // Help for one command; Help, None and any kind without its own text get the general text.
    switch (kind) {
    case TtasksCliKind::Add:
        return QStringLiteral("Usage: vrila add SUMMARY [--note TEXT] [--due WHEN] [--tag NAME]... [--new-tag NAME]...\n"
                              "                 [--create] [--repeat RULE [--after-done]]\n"
                              "Adds a task. WHEN is hour, 4hours, today (four hours on, as the list's \"Today\") or\n"
                              "tomorrow (rounded and moved past the night as in the window), unplanned, a weekday\n"
                              "(mon or monday: the next one after today) with an optional time (\"fri 9:00\"),\n"
                              "YYYY-MM-DD or \"YYYY-MM-DD HH:MM\"; without --due the window's default applies.\n"
                              "--tag names an existing tag (case and accents aside) and may be repeated;\n"
                              "--new-tag NAME makes the tag when there is none of that name, and so does --tag\n"
                              "with --create.\n"
                              "RULE is an iCalendar RRULE, e.g. \"FREQ=WEEKLY;BYDAY=MO\"; with --after-done the next\n"
                              "date counts from the day the task is finished. The task gets the default reminders.\n");
    case TtasksCliKind::List:
        return QStringLiteral("Usage: vrila list [--all] [--tag NAME] [--json]\n"
                              "Lists open tasks and those finished today, or every task with --all: id prefix,\n"
                              "an x when finished, due date and summary. --json gives every column, tag names,\n"
                              "the repeat rule and the reminders (minutes before the due time).\n");
    case TtasksCliKind::Tags:
        return QStringLiteral("Usage: vrila tags\n"
                              "Lists the tags' names, one a line.\n");
    case TtasksCliKind::Done:
    case TtasksCliKind::Undone:
    case TtasksCliKind::Delete:
        // The command word in the usage line comes from WordOf.
        return QStringLiteral("Usage: vrila %1 ID\n"
                              "ID is a task's id or its start (4 letters at least) that no other id shares.\n")
            .arg(WordOf(kind));
    case TtasksCliKind::Quick:
        return QStringLiteral("Usage: vrila quick\n"
                              "Opens a small window that adds one task: Enter saves, Escape closes.\n");
    case TtasksCliKind::Sync:
        return QStringLiteral("Usage: vrila sync\n"
                              "       vrila sync --account URL [--user NAME]\n"
                              "Without options: syncs the tasks with the CalDAV server's task list now and prints\n"
                              "what went each way; exit status 0 when it completed, 1 with the reason when it\n"
                              "did not, 2 when no account is set up.\n"
                              "With --account: stores the server's address (https://, or http:// to this computer\n"
                              "only) and the user's name. When the server asks for a password, it is asked for on\n"
                              "the terminal (not shown) and kept in the desktop's secret store, never in a file.\n"
                              "The task list is chosen in the settings window, else the one named Vrila (made\n"
                              "when the account has none).\n");
    default:
        return CliHelpText();
    }
}

TtasksCliResult RunCliCommand(const TtasksCliCommand &command, TtasksDB &db, TtasksTaskList &list,
                              const std::function<void()> &afterWrite)
{
    // Any EqorError raised by a runner or by the database becomes a CliUsage failure quoting its
    // message.
    try {
        switch (command.Kind) {
        case TtasksCliKind::Help: {
            TtasksCliResult result;
            result.Out = CliCommandHelpText(command.HelpFor);
            return result;
        }
        case TtasksCliKind::Add: return RunAdd(command, db, list, afterWrite);
        case TtasksCliKind::List: return RunList(command, db);
        case TtasksCliKind::Tags: return RunTags(db);
        case TtasksCliKind::Done:
        case TtasksCliKind::Undone:
        case TtasksCliKind::Delete: return RunOnTask(command, db, list, afterWrite);
        // Quick, Sync and None reach this branch and fail with "nothing to do".
        default: return Failure(CliUsage, QStringLiteral("nothing to do"));
        }
    } catch (const EqorError &error) {
        return Failure(CliUsage, QStringLiteral("the database refused: %1").arg(error.Message()));
    }
}

TtasksCliResult RunCliArguments(const QStringList &arguments, TtasksDB &db, TtasksTaskList &list,
                                const std::function<void()> &afterWrite)
{
    const TtasksCliParsed parsed = ParseCliArguments(arguments);
    if (!parsed.Error.isEmpty())
        return Failure(CliUsage, parsed.Error);
    // No command word and quick both get the same refusal.
    if (!parsed.Command || parsed.Command->Kind == TtasksCliKind::Quick)
        return Failure(CliUsage, QStringLiteral("not a command for a running program"));
    return RunCliCommand(*parsed.Command, db, list, afterWrite);
}

QString CliDueText(const QDateTime &due)
{
    // An invalid due date, as an unplanned task has, prints as "unplanned".
    if (!due.isValid())
        return QStringLiteral("unplanned");
    // A date without a time of day is stored as its midnight, and shown so in the window too.
    return due.toString(due.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString CliTaskLine(const QString &idPrefix, bool done, const QDateTime &due, const QString &summary)
{
    // Only the summary's first line is shown, cut at the first CR or LF.
    const QString firstLine = summary.section(QRegularExpression(QStringLiteral("[\\r\\n]")), 0, 0);
    // The due text is padded to 16 characters, the length of "yyyy-MM-dd HH:mm", so a date-only
    // due lines the summaries up with the rest; a finished task gets an "x" in the second column.
    return QStringLiteral("%1  %2  %3  %4")
        .arg(idPrefix, done ? QStringLiteral("x") : QStringLiteral(" "), CliDueText(due).leftJustified(16), firstLine);
}
