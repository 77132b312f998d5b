/*
 * Keeps the task editor's draft as a JSON object in a file. WriteDraft turns each TtasksDraft
 * field into a keyed value and replaces the file whole through QSaveFile. ReadDraft reads the same
 * keys back, and takes a default for any key that is missing or of the wrong type. Both must agree
 * on the keys and on the formats (ISO date, ISO time with milliseconds) for a draft to come back
 * equal.
 */
#include "tasks_draft.h"

#include "qor_platform.h"
#include "tasks_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

QString DraftFile()
{
    return QDir(SettingsFolder()).filePath(QStringLiteral("draft.json"));
}

bool WriteDraft(const QString &file, const TtasksDraft &draft)
{
    QJsonObject json;
    json.insert(QStringLiteral("creating"), draft.Creating);
    json.insert(QStringLiteral("taskid"), draft.TaskId);
    json.insert(QStringLiteral("summary"), draft.Summary);
    json.insert(QStringLiteral("note"), draft.Note);
    json.insert(QStringLiteral("tagids"), QJsonArray::fromStringList(draft.TagIds));
    json.insert(QStringLiteral("exact"), draft.ExactDue);
    json.insert(QStringLiteral("choice"), draft.GeneralChoice);
    // A null date or time writes an empty string, which ReadDraft parses back to a null QDate or
    // QTime.
    json.insert(QStringLiteral("date"), draft.DueDate.toString(Qt::ISODate));
    json.insert(QStringLiteral("time"), draft.DueTime.toString(Qt::ISODateWithMs));
    // ReadDraft reads the mode only when the rule it read back is not null.
    if (!draft.Repeat.IsNull()) {
        json.insert(QStringLiteral("repeat"), draft.Repeat.Rule);
        json.insert(QStringLiteral("repeatmode"), RepeatModeText(draft.Repeat.Mode));
    }
    // An absent RemindBefore writes no key, and an empty one writes an empty array; ReadDraft
    // tells the two apart by whether the key holds an array.
    if (draft.RemindBefore) {
        QJsonArray offsets;
        for (int minutes : *draft.RemindBefore)
            offsets.append(minutes);
        json.insert(QStringLiteral("remind"), offsets);
    }
    const QByteArray bytes = QJsonDocument(json).toJson();
    // The size is checked on the encoded bytes before the file is touched, so a draft that is too
    // large leaves any older file in place.
    if (bytes.size() > MostDraftBytes)
        return false;
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failed
    // write keeps the old draft.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) >= 0 && out.commit();
}

std::optional<TtasksDraft> ReadDraft(const QString &file)
{
    // Passes the same limit WriteDraft keeps to, so a file larger than any draft could be is not
    // read.
    const std::optional<QByteArray> bytes = qor::platform::ReadRegularFile(file, MostDraftBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    TtasksDraft draft;
    // Missing keys fall back to the values of a new TtasksDraft: Creating true, and empty, false
    // or zero for the rest.
    draft.Creating = json.value(QStringLiteral("creating")).toBool(true);
    draft.TaskId = json.value(QStringLiteral("taskid")).toString();
    draft.Summary = json.value(QStringLiteral("summary")).toString();
    draft.Note = json.value(QStringLiteral("note")).toString();
    // An entry that is not a string becomes an empty id.
    for (const QJsonValue &id : json.value(QStringLiteral("tagids")).toArray())
        draft.TagIds << id.toString();
    draft.ExactDue = json.value(QStringLiteral("exact")).toBool();
    draft.GeneralChoice = json.value(QStringLiteral("choice")).toInt();
    draft.DueDate = QDate::fromString(json.value(QStringLiteral("date")).toString(), Qt::ISODate);
    draft.DueTime = QTime::fromString(json.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    draft.Repeat.Rule = json.value(QStringLiteral("repeat")).toString();
    if (!draft.Repeat.IsNull())
        draft.Repeat.Mode = RepeatModeFromText(json.value(QStringLiteral("repeatmode")).toString());
    // RemindBefore stays nullopt unless the key holds an array; an entry that is no number reads
    // as 0.
    if (const QJsonValue remind = json.value(QStringLiteral("remind")); remind.isArray()) {
        draft.RemindBefore.emplace();
        for (const QJsonValue &minutes : remind.toArray())
            draft.RemindBefore->append(minutes.toInt());
    }
    return draft;
}
