#include "tasks_todotxt.h"

#include <QRegularExpression>

namespace {

// The same format is used for writing and reading, so dates round-trip.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

bool DateShaped(const QString &word)
{
    // Checks only the shape; DateOf decides whether the day exists, so "2024-02-30" raises an
    // error instead of becoming summary text.
    static const QRegularExpression shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    return shape.match(word).hasMatch();
}

QDate DateOf(const QString &word, int line, const QString &what)
{
    const QDate day = QDate::fromString(word, DateFormat);
    if (!day.isValid())
        throw EtasksFormatError(line, QStringLiteral("%1 \"%2\" is no date (YYYY-MM-DD)").arg(what, word));
    return day;
}

// A tag as one word: its blanks become "_".
QString TagWord(const QString &name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // "Work Items" becomes "Work_Items"; a name that is only blanks becomes empty, which the
    // callers skip.
    return QString(name.trimmed()).replace(blanks, QStringLiteral("_"));
}

} // namespace

QString TodoTxtLineOf(const TtasksTodoTxtTask &task)
{
    // Line breaks and tabs become single spaces, so one task always stays on one line; for example
    // "Buy\nmilk" becomes "Buy milk".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    QStringList words;
    // A completion date is written only after "x", the one place the reader looks for it.
    if (task.Done) {
        words << QStringLiteral("x");
        if (task.Completed.isValid())
            words << task.Completed.toString(DateFormat);
    }
    if (task.Created.isValid())
        words << task.Created.toString(DateFormat);
    const QString summary = QString(task.Summary).replace(breaks, QStringLiteral(" ")).trimmed();
    if (!summary.isEmpty())
        words << summary;
    for (const QString &tag : task.Tags) {
        const QString word = TagWord(tag);
        if (!word.isEmpty())
            words << QLatin1Char('+') + word;
    }
    for (const QString &context : task.Contexts) {
        const QString word = TagWord(context);
        if (!word.isEmpty())
            words << QLatin1Char('@') + word;
    }
    // The due word goes last, but the reader accepts it anywhere after the dates.
    if (task.Due.isValid())
        words << QStringLiteral("due:") + task.Due.toString(DateFormat);
    return words.join(QLatin1Char(' '));
}

QByteArray TasksToTodoTxt(const std::vector<TtasksTodoTxtTask> &tasks)
{
    QByteArray out;
    for (const TtasksTodoTxtTask &task : tasks) {
        out += TodoTxtLineOf(task).toUtf8();
        out += '\n';
    }
    return out;
}

std::vector<TtasksTodoTxtTask> TodoTxtToTasks(const QByteArray &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression priority(QStringLiteral("^\\([A-Z]\\)$"));
    QByteArrayView rest(text);
    // Skips a UTF-8 byte order mark.
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    std::vector<TtasksTodoTxtTask> tasks;
    int number = 0;
    while (!rest.isEmpty()) {
        // A last line without a line feed is still read; a "\r" before the line feed is dropped by
        // the whitespace split.
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView bytes = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        ++number;
        const QString line = QString::fromUtf8(bytes);
        // Invalid bytes turn into replacement characters, so encoding the line again gives
        // different bytes.
        if (line.toUtf8() != bytes)
            throw EtasksFormatError(number, QStringLiteral("the text is not UTF-8"));
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;

        TtasksTodoTxtTask task;
        task.Line = number;
        qsizetype at = 0;
        if (words[0] == QLatin1String("x")) {
            task.Done = true;
            at = 1;
            // After "x", a first date is the completion date: "x 2024-05-02 Buy" sets Completed
            // and leaves Created null, while "x 2024-05-02 2024-05-01 Buy" sets both.
            if (at < words.size() && DateShaped(words[at]))
                task.Completed = DateOf(words[at++], number, QStringLiteral("the completion date"));
        } else if (priority.match(words[0]).hasMatch()) {
            // A priority word such as "(A)" is dropped, and a creation date may follow it.
            at = 1;
        }
        if (at < words.size() && DateShaped(words[at]))
            task.Created = DateOf(words[at++], number, QStringLiteral("the creation date"));

        QStringList summary;
        for (; at < words.size(); ++at) {
            const QString &word = words[at];
            // A lone "+" or "@" stays in the summary.
            if ((word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('@'))) && word.size() > 1) {
                QStringList &names = word.startsWith(QLatin1Char('+')) ? task.Tags : task.Contexts;
                // A name repeated on the line is kept once.
                if (!names.contains(word.sliced(1)))
                    names << word.sliced(1);
            } else if (word.startsWith(QLatin1String("due:"), Qt::CaseInsensitive)) {
                if (task.Due.isValid())
                    throw EtasksFormatError(number, QStringLiteral("the line has a second due date"));
                task.Due = DateOf(word.sliced(4), number, QStringLiteral("the due date"));
            } else {
                summary << word;
            }
        }
        // The words are joined again by single spaces, so runs of blanks collapse.
        task.Summary = summary.join(QLatin1Char(' '));
        if (task.Summary.isEmpty())
            throw EtasksFormatError(number, QStringLiteral("the line holds no task text"));
        tasks.push_back(std::move(task));
    }
    return tasks;
}
