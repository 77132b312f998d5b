#pragma once

#include <QColor>
#include <QDateTime>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

struct TtasksTagNode
{
    Qt::CheckState CheckState = Qt::Unchecked;
    bool HasCheckBox = true;
};

class TtasksTag
{
public:
    bool Checked() const { return FChecked; }
    // Writes the node's check mark directly and has its tree repaint it; no tree event follows.
    void SetChecked(bool value);

    QString tagid;
    TtasksTagNode *node = nullptr;
    QString title;
    qint32 color = 0; // 0x00BBGGRR, or 0xFF0000nn for system colour nn
    qint32 image = 0;
    QDateTime createddt;

private:
    bool FChecked = false;
    friend class TtasksTagsAbstractControler;
    // Set by the tree that shows the node: the tags know no view.
    std::function<void(const TtasksTagNode *)> FNodeChanged;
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
    // What repaints the tag's node when its check mark changes.
    static void Own(TtasksTag *tag, std::function<void(const TtasksTagNode *)> nodeChanged)
    {
        tag->FNodeChanged = std::move(nodeChanged);
    }
    std::vector<std::pair<const void *, TtasksTagNewEvent>> FNewHandlers;
    std::vector<std::pair<const void *, TtasksTagDeleteEvent>> FDeleteHandlers;
    std::vector<std::pair<const void *, TtasksTagUpdateEvent>> FUpdateHandlers;
};

// A colour code as a colour: 0x00BBGGRR, or a system colour index when the top byte is 255.
QColor ColorFromCode(qint32 code, const QPalette &palette);
// What a tag's colour can be chosen from: the standard named colours, the extended ones and the
// system colours, each with its code.
struct TtasksColorChoice
{
    QString name;
    qint32 code;
};
const std::vector<TtasksColorChoice> &TagColorChoices();
// Splits a comma text the way delimited lists are read: quotes group, blanks separate too.
QStringList SplitCommaText(const QString &text);
QString JoinCommaText(const QStringList &items);
// The titles of the known tags (id, title) whose ids the comma text lists in any letter case,
// each once, in the locale's order.
QString TagTitlesOf(const QString &ids, const std::vector<std::pair<QString, QString>> &knownTags);

// Fills a controller from the tags table ("select * from tags order by title, createddt asc").
void LoadTags(ItasksTagsControler &controler, const std::function<void(TtasksTag *)> &onTag = {});

// The one rule by which a typed, imported or synced tag name finds a stored tag: case and accents
// are ignored ("cafe" is "Café"), blanks around it too, and an exact match is preferred.
QByteArray TagNameKey(QStringView name);
// The index in `titles` of the tag `name` names, or -1.
qsizetype FindTagByName(const QStringList &titles, QStringView name);
