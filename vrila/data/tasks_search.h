#pragma once

// Finding tasks by what they say: each word of the search text must appear in the task's summary,
// note or tag names, without regard to case or accents ("cafe" finds "Café").

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <functional>

class TtasksTask;

// Lower case, accents dropped, as UTF-8: the form both sides of a comparison are brought to.
QByteArray FoldForSearch(QStringView text);
QByteArray FoldForSearch(QByteArrayView utf8);

class TtasksSearch
{
public:
    // `tagNames` turns a task's tag ids ("3,7") into the names to search.
    TtasksSearch(const QString &text, std::function<QString(const QString &tagIds)> tagNames);

    // Nothing but spaces: every task matches.
    bool IsEmpty() const { return FWords.isEmpty(); }
    // Every task this search finds is found by `wider` too.
    bool Narrows(const TtasksSearch &wider) const;
    bool Matches(const TtasksTask &task) const;
    // Before a pass over a list read anew: tag id texts are remembered by address.
    void ForgetTags() const { FTagNames.clear(); }

private:
    QString FText;
    QList<QByteArray> FWords;
    std::function<QString(const QString &)> FTagNames_;
    mutable QHash<const char *, QByteArray> FTagNames;
};
