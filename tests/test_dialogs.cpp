#include "qor_errors.h"
#include "tasks_dialogs.h"
#include "tasks_errors.h"
#include "test_support_ui.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <functional>
#include <stdexcept>

// With no stand-in in its place the user is the person at the screen: an error in a handler ends
// in the program's standard error box, which the OK button closes.
TEST(PersonAtTheScreen, AnErrorInAHandlerEndsInTheStandardErrorBox)
{
    struct Case
    {
        const char *name;
        std::function<void()> handler;
        QString text;
    };
    const Case cases[] = {
        {"own error", [] { throw EqorError(QStringLiteral("Cannot connect to database file \"t\u00e4sks.db\"")); },
         QStringLiteral("Cannot connect to database file \"t\u00e4sks.db\"")},
        {"library error", [] { throw std::runtime_error("vector too long"); }, QStringLiteral("vector too long")},
    };
    QWidget window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TMessageBoxWatch box(QMessageBox::Ok);
        EXPECT_FALSE(RunHandler(&window, c.handler));
        box.Stop();
        EXPECT_EQ(box.Caption, QStringLiteral("Vrila"));
        EXPECT_EQ(box.Icon, QMessageBox::Critical);
        EXPECT_EQ(box.Text, c.text);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box stayed open";
    }
}
