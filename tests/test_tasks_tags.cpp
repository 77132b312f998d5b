/*
 * Tests the tag controllers that fill a QTreeView. It covers loading tags from the database in the
 * stored text's byte order, the checklist's check boxes next to the plain one-column view, and
 * adding, deleting and looking up tags. It also covers the helpers that turn a task's comma list
 * of tag ids into titles, colours and check marks. QAbstractItemModelTester in fatal mode watches
 * the tree's model while rows come and go. The tag writes are checked to raise EtasksSQLError and
 * to remove a tag together with its links or not at all, and the free functions for comma text,
 * colour codes and name lookup are tested on their own.
 */
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_statements.h"
#include "tasks_tags_view.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using TagsTest = DataFolderTest;

namespace {
// Reads one column's display text for every top-level row, in view order. In the checklist, column
// 0 holds the check box and column 1 the title.
QStringList Titles(QTreeView &tree, int column)
{
    QStringList titles;
    for (int row = 0; row < tree.model()->rowCount(); ++row)
        titles << tree.model()->index(row, column).data().toString();
    return titles;
}
} // namespace

TEST_F(TagsTest, LoadsInTitleOrderWithBinaryCollation)
{
    QTreeView tree;
    ItasksTagsControlerRef tags = std::make_shared<TtasksTagsChecklist>(&tree);
    // Fatal mode stops the test at the first inconsistency the model shows during the loads below.
    QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    LoadTags(*tags);
    EXPECT_EQ(tags->Count(), 0);
    EXPECT_EQ(tree.model()->rowCount(), 0);

    // ColorFromCode, tested at the end, turns 255 into red and 16711680 into blue, and the
    // foreground checks below rely on that.
    AddTag(QStringLiteral("Zeta"), 255);
    AddTag(QStringLiteral("alpha"));
    AddTag(QStringLiteral("Beta"), 16711680);
    AddTag(QStringLiteral("Été"));
    AddTag(QStringLiteral("apple"));
    AddTag(QStringLiteral("Zoo"));
    // Equal titles: the older first, whatever order the rows were written in.
    Exec(QStringLiteral("insert into tags (tagid, title, color, createddt) values "
                        "('TWINnewaaaaaaaaa', 'twin', 1, '2024-05-02 08:00:00'), "
                        "('TWINoldaaaaaaaaa', 'twin', 2, '2024-05-01 09:00:00')"));
    // The earlier load saw an empty table, and this one must pick up all eight rows.
    LoadTags(*tags);
    EXPECT_EQ(tags->Count(), 8);
    // Byte order of the stored text, not the locale's: capitals, then small letters, then accents.
    EXPECT_EQ(Titles(tree, 1), (QStringList{QStringLiteral("Beta"), QStringLiteral("Zeta"), QStringLiteral("Zoo"),
                                            QStringLiteral("alpha"), QStringLiteral("apple"), QStringLiteral("twin"),
                                            QStringLiteral("twin"), QStringLiteral("Été")}));
    // NodeAt counts rows in view order, so rows 5 and 6 are the two twins.
    auto *checklist = static_cast<TtasksTagsChecklist *>(tags.get());
    EXPECT_EQ(checklist->TagOfNode(checklist->NodeAt(5))->tagid, QStringLiteral("TWINoldaaaaaaaaa"));
    EXPECT_EQ(checklist->TagOfNode(checklist->NodeAt(6))->tagid, QStringLiteral("TWINnewaaaaaaaaa"));
    // The check-box column carries no display text.
    EXPECT_EQ(Titles(tree, 0), QStringList(8, QString()));
    EXPECT_EQ(tree.model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));
    EXPECT_EQ(tree.model()->index(1, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    // Reloading replaces every tag; a failed load leaves the controller empty and raises.
    LoadTags(*tags);
    EXPECT_EQ(tags->Count(), 8);
    // With the table gone, the load fails, yet the controller must end empty rather than keep the
    // eight old tags.
    Exec(QStringLiteral("drop table tags"));
    EXPECT_THROW(LoadTags(*tags), EDatabaseError);
    EXPECT_EQ(tags->Count(), 0);
}

// A tag's writes are a user's step: a refused one says so, and a delete takes the tag's links with
// the tag or leaves both.
TEST_F(TagsTest, RefusedTagWritesRaiseAndADeleteTakesItsLinksOrNothing)
{
    const QString work = AddTag(QStringLiteral("work"), 255);
    const QString task = AddTask(QStringLiteral("tagged"));
    Tag(task, work);
    // The links' delete is refused after the tag's own went through.
    Exec(QStringLiteral("create trigger keep_links before delete on tags_tasks begin select raise(abort, 'links kept'); end"));
    EXPECT_THROW(DeleteTagAndLinks(getDB(), work), EtasksSQLError);
    // Both queries show that the delete of the tag row was undone along with the refused delete of
    // its links.
    EXPECT_EQ(Column(QStringLiteral("select title from tags")), QStringList{QStringLiteral("work")});
    EXPECT_EQ(Column(QStringLiteral("select tagid from tags_tasks")), QStringList{work});
    Exec(QStringLiteral("drop trigger keep_links"));
    DeleteTagAndLinks(getDB(), work);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks")), QStringLiteral("0"));

    getDB().ExecSQL(QStringLiteral("PRAGMA query_only=1")); // a database that takes no writes
    // The refused store leaves no row behind, as the count after re-enabling writes shows.
    EXPECT_THROW(StoreTag(getDB(), NewId(), QStringLiteral("new"), 0, true), EtasksSQLError);
    getDB().ExecSQL(QStringLiteral("PRAGMA query_only=0"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags")), QStringLiteral("0"));
}

TEST_F(TagsTest, ChecklistFollowsClicksAndUncheckAll)
{
    QTreeView tree;
    auto tags = std::make_shared<TtasksTagsChecklist>(&tree);
    const QString a = AddTag(QStringLiteral("a"));
    const QString b = AddTag(QStringLiteral("b"));
    LoadTags(*tags);
    tree.show();
    // Clicking needs real geometry, so the test waits until the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));

    // A click on row 0's check box and the space bar on row 1 both toggle their tags.
    const QModelIndex first = tree.model()->index(0, 0);
    const QRect box = tree.visualRect(first);
    // The point lies near the left edge of the first column's cell, where the check indicator
    // sits.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    EXPECT_TRUE(tags->GetTag(a)->Checked());
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    tree.setCurrentIndex(tree.model()->index(1, 0));
    // Space toggles the current row, and a second press returns it to unchecked.
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tags->GetTag(b)->Checked());
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_FALSE(tags->GetTag(b)->Checked());

    // Checked from code, not through the tree: its row is drawn anew all the same.
    QSignalSpy repainted(tree.model(), &QAbstractItemModel::dataChanged);
    tags->GetTag(b)->SetChecked(true);
    // Exactly one dataChanged, for row 1, shows that a change made in code updates only its own
    // row.
    ASSERT_EQ(repainted.count(), 1);
    EXPECT_EQ(repainted[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(tree.model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // UncheckAll has to clear both the tag objects and what the model reports for each row.
    tags->UncheckAll();
    for (int i = 0; i < tags->Count(); ++i) {
        EXPECT_FALSE(tags->GetTagByIndex(i)->Checked());
        EXPECT_EQ(tree.model()->index(i, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    }
}

TEST_F(TagsTest, ViewHasOneColumnAndNoCheckBoxes)
{
    QTreeView tree;
    auto tags = std::make_shared<TtasksTagsView>(&tree);
    const QString id = AddTag(QStringLiteral("only"));
    LoadTags(*tags);
    // The view variant has a single title column and returns no check state at all.
    EXPECT_EQ(tree.model()->columnCount(), 1);
    EXPECT_EQ(tree.model()->index(0, 0).data().toString(), QStringLiteral("only"));
    EXPECT_FALSE(tree.model()->index(0, 0).data(Qt::CheckStateRole).isValid());
    // GetSelectedTag follows the tree's current index, so it is null until a row is made current.
    EXPECT_EQ(tags->GetSelectedTag(), nullptr);
    tree.setCurrentIndex(tree.model()->index(0, 0));
    ASSERT_NE(tags->GetSelectedTag(), nullptr);
    EXPECT_EQ(tags->GetSelectedTag()->tagid, id);
    tags->UncheckAll(); // nothing to do, nothing breaks
}

TEST_F(TagsTest, AddDeleteAndLookups)
{
    QTreeView tree;
    auto tags = std::make_shared<TtasksTagsChecklist>(&tree);
    QAbstractItemModelTester tester(tree.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    tags->AddTag(QStringLiteral("ID1"))->title = QStringLiteral("one");
    tags->AddTag(QStringLiteral("ID2"))->title = QStringLiteral("two");
    // A duplicate id raises EqorError and leaves the count at two.
    EXPECT_THROW(tags->AddTag(QStringLiteral("ID1")), EqorError);
    EXPECT_EQ(tags->Count(), 2);
    EXPECT_EQ(tags->GetTag(QStringLiteral("id1")), nullptr); // ids are case-sensitive keys
    tags->DeleteTag(QStringLiteral("ID1"));
    // Deleting an id that no tag has does nothing.
    tags->DeleteTag(QStringLiteral("missing"));
    EXPECT_EQ(tags->Count(), 1);
    // The deleted tag's model row goes with it, leaving only "two".
    EXPECT_EQ(Titles(tree, 1), QStringList{QStringLiteral("two")});
    tags->Clear();
    EXPECT_EQ(tree.model()->rowCount(), 0);
}

TEST_F(TagsTest, ControllerMayOutliveItsTree)
{
    // The tree has its own owner so that it can be destroyed while the controller still holds a
    // checked tag.
    auto tree = std::make_unique<QTreeView>();
    ItasksTagsControlerRef tags = std::make_shared<TtasksTagsChecklist>(tree.get());
    tags->AddTag(QStringLiteral("ID1"))->SetChecked(true);
    // With the tree gone, unchecking and clearing must not reach back into the destroyed view.
    tree.reset();
    tags->UncheckAll();
    tags->Clear();
    EXPECT_EQ(tags->Count(), 0);
}

TEST_F(TagsTest, TagIdsToTitles)
{
    QTreeView tree;
    auto tags = std::make_shared<TtasksTagsChecklist>(&tree);
    auto add = [&](const QString &id, const QString &title) { tags->AddTag(id)->title = title; };
    add(QStringLiteral("WORKaaaaaaaaaaaa"), QStringLiteral("work"));
    add(QStringLiteral("HOMEaaaaaaaaaaaa"), QStringLiteral("Home"));
    add(QStringLiteral("NEWPaaaaaaaaaaaa"), QStringLiteral("new project"));
    add(QStringLiteral("QUOTaaaaaaaaaaaa"), QStringLiteral("say \"hi\""));
    add(QStringLiteral("EMPTaaaaaaaaaaaa"), QString());
    add(QStringLiteral("APPLaaaaaaaaaaaa"), QStringLiteral("apple"));
    add(QStringLiteral("ETEaaaaaaaaaaaaa"), QStringLiteral("Été"));
    add(QStringLiteral("ZOOaaaaaaaaaaaaa"), QStringLiteral("Zoo"));
    // The order of the user's language: an accented letter sorts with its base letter.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    struct Case { const char *ids; const char *titles; };
    // Each case pairs an id list with the expected text. Titles are sorted and joined by commas. A
    // title with a blank or a quote, or an empty one, is put in quotes with inner quotes doubled,
    // as "say ""hi""" shows. Ids that match no tag exactly, including ones in another letter case,
    // are dropped. Quotes and blanks in the input separate ids like commas do.
    const Case cases[] = {
        {"", ""},
        {"WORKaaaaaaaaaaaa,HOMEaaaaaaaaaaaa,NEWPaaaaaaaaaaaa", "Home,\"new project\",work"},
        {"workaaaaaaaaaaaa,WORKaaaaaaaaaaaa,nosuchidaaaaaaaa", "work"},
        {"QUOTaaaaaaaaaaaa", "\"say \"\"hi\"\"\""},
        {"EMPTaaaaaaaaaaaa", "\"\""},
        {"\"HOMEaaaaaaaaaaaa\" WORKaaaaaaaaaaaa", "Home,work"},
        {"HOMEaaaaaaaaaaaa,APPLaaaaaaaaaaaa", "apple,Home"},   // collation, not code points
        {"ZOOaaaaaaaaaaaaa,ETEaaaaaaaaaaaaa,APPLaaaaaaaaaaaa", "apple,Été,Zoo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tags->TagIdsToTitles(QString::fromLatin1(c.ids)), QString::fromUtf8(c.titles)) << c.ids;
    // Restores the locale so that later tests sort as before.
    QLocale::setDefault(before);
}

// What the main window takes from its tag checklist for a task's comma list of tag ids: the
// colours of its row, the check marks of the editor, and the ids a save stores.
TEST_F(TagsTest, ColoursCheckMarksAndCheckedIdsOfATasksTagList)
{
    QTreeView tree;
    auto tags = std::make_shared<TtasksTagsChecklist>(&tree);
    tags->AddTag(QStringLiteral("A"))->color = 255;      // red
    tags->AddTag(QStringLiteral("B"))->color = 16711680; // blue
    tags->AddTag(QStringLiteral("C"));                   // black
    // A default palette, enough for codes that are plain colours.
    const QPalette palette;
    const QColor red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0), none;

    struct ColourCase { const char *ids; QList<QColor> colours; };
    // Each id gets one colour at its own position: a known tag's colour, or an invalid QColor for
    // an empty or unknown id. "A,,X,C" therefore gives four entries.
    const ColourCase colourCases[] = {
        {"", {}},
        {"A", {red}},
        {"B,A", {blue, red}},           // the list's order
        {"A,,X,C", {red, none, none, black}}, // an empty or unknown id keeps its place
    };
    for (const ColourCase &c : colourCases)
        EXPECT_EQ(TagColorsOf(*tags, QString::fromLatin1(c.ids), palette), c.colours) << c.ids;

    // One after the other: each leaves exactly its own tags checked.
    struct CheckCase { const char *ids; QStringList checked; };
    // The cases run one after another on the same controller, so each must also clear what the
    // previous one checked.
    const CheckCase checkCases[] = {
        {"C,A", {QStringLiteral("A"), QStringLiteral("C")}}, // the controller's order
        {"b,,X", {QStringLiteral("B")}},                     // any letter case; empty and unknown ids pass
        {"", {}},
    };
    for (const CheckCase &c : checkCases) {
        // Unlike GetTag, CheckTagsOf matches ids in any letter case. CheckedTagIds then lists the
        // checked ids in the controller's order, not the input's.
        CheckTagsOf(*tags, QString::fromLatin1(c.ids));
        EXPECT_EQ(CheckedTagIds(*tags), c.checked) << c.ids;
    }
}

TEST(CommaText, SplitsQuotesBlanksAndTrailingComma)
{
    EXPECT_EQ(SplitCommaText(QStringLiteral("a,b")), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    // Blanks outside quotes split like commas, and a quoted part keeps its comma and blank.
    EXPECT_EQ(SplitCommaText(QStringLiteral(" a b ,\"c, d\"")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c, d")}));
    // A trailing comma yields an empty last item, while an empty input yields no items at all.
    EXPECT_EQ(SplitCommaText(QStringLiteral("a,")), (QStringList{QStringLiteral("a"), QString()}));
    EXPECT_EQ(SplitCommaText(QString()), QStringList());
}

TEST(ColorCodes, OrdinaryAndSystemColours)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::Highlight, QColor(4, 5, 6));
    // For ordinary codes the low byte is red and the third byte blue, so 255 is red and 16711680
    // is blue.
    EXPECT_EQ(ColorFromCode(255, palette), QColor(255, 0, 0));
    EXPECT_EQ(ColorFromCode(16711680, palette), QColor(0, 0, 255));
    // A code whose top byte is 0xFF picks a palette role by its low byte instead of giving a
    // colour.
    EXPECT_EQ(ColorFromCode(static_cast<qint32>(0xFF000008u), palette), QColor(1, 2, 3)); // window text
    EXPECT_EQ(ColorFromCode(static_cast<qint32>(0xFF00000Du), palette), QColor(4, 5, 6)); // highlight
}

TEST(TagByName, CaseAndAccentsAreIgnoredAndAnExactMatchWins)
{
    const QStringList titles{QStringLiteral("café"), QStringLiteral("Home"), QStringLiteral("Café"), QStringLiteral("a,b")};
    // Lookup ignores case, accents and surrounding blanks, but an exact match beats a folded one.
    // "Café" finds index 2, while "CAFE" and "cafe" find the first folded match, 0. A prefix, a
    // longer name or an empty name gives -1.
    const struct
    {
        const char *name;
        qsizetype found;
    } cases[] = {
        {"Café", 2}, {"café", 0}, {"CAFE", 0}, {"cafe", 0}, {"home", 1}, {" HOME ", 1},
        {"Hôme", 1}, {"a,b", 3}, {"A,B", 3}, {"hom", -1}, {"", -1}, {"Cafes", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindTagByName(titles, QString::fromUtf8(c.name)), c.found) << c.name;
    // Umlauts and capitals fold to the same key as the plain lower-case letters.
    EXPECT_EQ(TagNameKey(u"Ümlaut Ärger"), TagNameKey(u"umlaut arger"));
}
