/*
 * Folds text to a UTF-8 form without case or accents, and tests tasks against a search built from
 * that form. The search text is folded once and split into words. Matches always folds a task's
 * summary. It folds the note only when a word is not in the summary, and the tag names only when
 * the word is in neither. Folded tag names are cached by the address of the task's tag id text
 * until ForgetTags clears them.
 */
#include "tasks_search.h"

#include "tasks_tasks.h"

#include <QRegularExpression>
#include <algorithm>

namespace {
bool IsAscii(QByteArrayView utf8)
{
    return std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Most texts are ASCII: folded without a trip through QString.
void FoldInto(QByteArrayView utf8, QByteArray &out)
{
    if (!IsAscii(utf8)) {
        out = FoldForSearch(QString::fromUtf8(utf8));
        return;
    }
    // Plain ASCII only needs A to Z lowered, by adding 32: 'Q' (0x51) becomes 'q' (0x71).
    out.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
}
} // namespace

QByteArray FoldForSearch(QStringView text)
{
    // NFKD splits "é" into "e" plus a combining accent. The loop below drops that accent as a
    // non-spacing mark before case folding, so "Café" ends as "cafe".
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    return folded.toCaseFolded().toUtf8();
}

QByteArray FoldForSearch(QByteArrayView utf8)
{
    QByteArray out;
    FoldInto(utf8, out);
    return out;
}

TtasksSearch::TtasksSearch(const QString &text, std::function<QString(const QString &)> tagNames)
    : FText(QString::fromUtf8(FoldForSearch(text))), FTagNames_(std::move(tagNames))
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &word : FText.split(spaces, Qt::SkipEmptyParts))
        FWords.append(word.toUtf8());
}

bool TtasksSearch::Narrows(const TtasksSearch &wider) const
{
    // Each word of the wider search is a word here or the start of one, the last one perhaps grown.
    return FText.trimmed().startsWith(wider.FText.trimmed()) && FWords.size() >= wider.FWords.size();
}

bool TtasksSearch::Matches(const TtasksTask &task) const
{
    if (FWords.isEmpty())
        return true;
    // Folded only as far as the words need them: most tasks fail on the summary and note.
    thread_local QByteArray summary, note;
    FoldInto(task.Summary.Utf8(), summary);
    bool noteFolded = false;
    const QByteArray *tags = nullptr;
    for (const QByteArray &word : FWords) {
        if (summary.contains(word))
            continue;
        if (!noteFolded) {
            FoldInto(task.Note.Utf8(), note);
            noteFolded = true;
        }
        if (note.contains(word))
            continue;
        if (!tags) {
            if (task.TagIds.IsEmpty() || !FTagNames_)
                return false;
            // The cache key is the pointer to the tag id bytes, not their content, which is why
            // ForgetTags must run when the list is read anew.
            auto found = FTagNames.constFind(task.TagIds.Utf8().data());
            if (found == FTagNames.constEnd())
                found = FTagNames.insert(task.TagIds.Utf8().data(), FoldForSearch(FTagNames_(task.TagIds.ToString())));
            tags = &*found;
        }
        if (!tags->contains(word))
            return false;
    }
    return true;
}
