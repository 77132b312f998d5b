// What only a real desktop shows: frame margins, placement by a window manager and the title-bar
// buttons it offers. The real program runs under Xvfb with openbox (and trayer as the taskbar).
#include "test_support_ui.h"

#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_form_pool.h"
#include "tasks_form_settings.h"
#include "tasks_repeat_dialog.h"
#include "tasks_sync_page.h"
#include "tasks_window_place.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <functional>
#include <limits>
#include <memory>

static void PrintTo(const QRect &r, std::ostream *os)
{
    *os << r.left() << ',' << r.top() << ' ' << r.width() << 'x' << r.height();
}
static std::ostream &operator<<(std::ostream &os, const QRect &r)
{
    PrintTo(r, &os);
    return os;
}

namespace {

const QSize ScreenSize(1280, 1024);

QString Tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// One X server with openbox and a bottom taskbar, shared by the tests of this file.
class XDesktop
{
public:
    ~XDesktop() { Stop(); }

    // Empty when it runs; otherwise why not.
    QString Start(bool withTaskbar = true)
    {
        const QString xvfb = Tool("Xvfb");
        const QString openbox = Tool("openbox");
        if (xvfb.isEmpty() || openbox.isEmpty())
            return QStringLiteral("Xvfb or openbox not installed (scripts/setup.sh test installs them)");
        if (!FHome.isValid())
            return QStringLiteral("no temporary folder");
        // Xvfb picks a free display itself and writes its number once it accepts clients.
        FServer.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                             QStringLiteral("%1x%2x24").arg(ScreenSize.width()).arg(ScreenSize.height()),
                             QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && FServer.waitForReadyRead(20000))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(FServer.readAllStandardError());
        Display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        // The number can come before the server takes clients; a window manager started then gives up.
        if (!QTest::qWaitFor([this] { return Call("xprop", {QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("0")}); },
                             20000))
            return QString(); // the tests then fail on the missing window manager, with its reason
        FWm.setProcessEnvironment(Environment());
        FWm.setProcessChannelMode(QProcess::ForwardedChannels);
        auto managed = [this] { return Run("wmctrl", {QStringLiteral("-m")}).contains(QLatin1String("Openbox")); };
        for (int attempt = 0; attempt < 3 && !managed(); ++attempt) {
            if (FWm.state() == QProcess::NotRunning)
                FWm.start(openbox, {QStringLiteral("--sm-disable")});
            static_cast<void>(QTest::qWaitFor(managed, 10000));
        }
        if (!managed())
            return QString(); // the tests then fail on the missing window manager, with its reason
        if (withTaskbar)
            StartTaskbar();
        return QString();
    }

    // trayer at the bottom edge, with its tray; false when it is not installed.
    bool StartTaskbar()
    {
        const QString trayer = Tool("trayer");
        if (!trayer.isEmpty()) {
            FTaskbar.setProcessEnvironment(Environment());
            FTaskbar.start(trayer, {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--height"),
                                    QStringLiteral("30"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                                    QStringLiteral("--SetPartialStrut"), QStringLiteral("true")});
            // Without its strut the work area is the whole screen, which the tests read back anyway.
            static_cast<void>(QTest::qWaitFor(
                [this] {
                    const QRect work = WorkArea();
                    return work.isValid() && work.height() < ScreenSize.height();
                },
                20000));
        }
        return !trayer.isEmpty();
    }

    // Whether the taskbar's tray holds an icon of the program: a window of class "vrila" inside the panel.
    bool TrayHoldsIconOfVrila() const { return TrayIconOfVrila().isValid(); }

    // Where that icon is on the screen; invalid while there is none.
    QRect TrayIconOfVrila() const
    {
        const QStringList lines = Run("xwininfo", {QStringLiteral("-root"), QStringLiteral("-tree")}).split(QLatin1Char('\n'));
        auto indent = [](const QString &line) { return line.size() - line.trimmed().size(); };
        // "0x... "vrila": ("vrila" "vrila")  22x22+0+0  +1250+997": size, place in its parent, place on the screen
        static const QRegularExpression geometry(QStringLiteral("(\\d+)x(\\d+)[+-]-?\\d+[+-]-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QLatin1String("(\"panel\" \"trayer\")")))
                continue;
            for (int j = i + 1; j < lines.size() && indent(lines[j]) > indent(lines[i]); ++j) {
                if (!lines[j].contains(QLatin1String("(\"vrila\" \"vrila\")")))
                    continue;
                const QRegularExpressionMatch m = geometry.match(lines[j]);
                if (m.hasMatch())
                    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
            }
        }
        return QRect();
    }

    void Stop()
    {
        for (QProcess *process : {&FTaskbar, &FWm, &FServer}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Private home and settings for everything started on this display.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        env.insert(QStringLiteral("HOME"), FHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.path() + QStringLiteral("/.config"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("APPDATA"));
        return env;
    }

    // Runs an X tool against this display: whether it succeeded, and its standard output.
    bool Call(const char *tool, const QStringList &arguments, QString *output = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(Tool(tool), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return false;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }
    QString Run(const char *tool, const QStringList &arguments) const // empty when it fails
    {
        QString output;
        return Call(tool, arguments, &output) ? output : QString();
    }

    // The part of the screen that the window manager leaves to windows (_NET_WORKAREA).
    QRect WorkArea() const
    {
        const QString text = Run("xprop", {QStringLiteral("-root"), QStringLiteral("_NET_WORKAREA")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(text);
        return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
                            : QRect();
    }

    // The managed top-level window of a process, as "0x..."; empty while there is none.
    QString WindowOf(qint64 pid) const
    {
        const QStringList lines = Run("wmctrl", {QStringLiteral("-lp")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (fields.size() > 2 && fields[2].toLongLong() == pid)
                return fields[0];
        }
        return QString();
    }

    // Outer geometry as the user sees it: the client area plus the frame the window manager drew.
    QRect FrameOf(const QString &window) const
    {
        const QString info = Run("xwininfo", {QStringLiteral("-id"), window});
        const QString extents = Run("xprop", {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
        auto number = [&info](const char *label) {
            const QRegularExpressionMatch m =
                QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
            return m.hasMatch() ? m.captured(1).toInt() : -1;
        };
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(extents);
        if (!m.hasMatch() || number("Width") <= 0)
            return QRect();
        const int left = m.captured(1).toInt(), right = m.captured(2).toInt();
        const int top = m.captured(3).toInt(), bottom = m.captured(4).toInt();
        return QRect(number("Absolute upper-left X") - left, number("Absolute upper-left Y") - top,
                     number("Width") + left + right, number("Height") + top + bottom);
    }

    QString Display;

private:
    QTemporaryDir FHome;
    QProcess FServer, FWm, FTaskbar;
};

// The geometry keys of a settings file; null when any is missing.
QRect StoredGeometry(const QString &ini)
{
    const QString text = QString::fromUtf8(ReadFile(ini));
    int values[4];
    const char *keys[] = {"window_left", "window_top", "window_width", "window_height"};
    for (int i = 0; i < 4; ++i) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(QLatin1String(keys[i])), QRegularExpression::MultilineOption)
                .match(text);
        if (!m.hasMatch())
            return QRect();
        values[i] = m.captured(1).toInt();
    }
    return QRect(values[0], values[1], values[2], values[3]);
}

class WindowManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Desktop = std::make_unique<XDesktop>();
        SkipReason = Desktop->Start();
    }
    static void TearDownTestSuite() { Desktop.reset(); }

    void SetUp() override
    {
        if (!SkipReason.isEmpty())
            GTEST_SKIP() << SkipReason.toStdString();
        ASSERT_TRUE(FData.isValid());
        ASSERT_FALSE(Tool("wmctrl").isEmpty()) << "wmctrl is needed to close the window as the window manager does";
        ASSERT_FALSE(Tool("xprop").isEmpty() || Tool("xwininfo").isEmpty()) << "x11-utils is needed to read the frame";
        ASSERT_TRUE(Desktop->Run("wmctrl", {QStringLiteral("-m")}).contains(QLatin1String("Openbox")))
            << "openbox did not come up on " << Desktop->Display.toStdString();
        // Closing the window ends the program instead of hiding it.
        WriteFile(Ini(), "[main]\nclose_minimizes=0\n");
    }
    void TearDown() override
    {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(5000);
        }
    }

    QString Ini() const { return FData.path() + QStringLiteral("/VRILA/config.ini"); }

    // Starts vrila on the desktop and waits for its managed window; returns its id.
    QString StartVrila(const QByteArray &scaleFactor = QByteArray())
    {
        QProcessEnvironment env = Desktop->Environment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), FData.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        if (!scaleFactor.isEmpty())
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scaleFactor));
        FProgram.setProcessEnvironment(env);
        FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProgram.start(QStringLiteral(VRILA_EXE), QStringList());
        if (!FProgram.waitForStarted(10000))
            return QString();
        QString window;
        static_cast<void>(
            QTest::qWaitFor([&] { return !(window = Desktop->WindowOf(FProgram.processId())).isEmpty(); }, 20000));
        return window;
    }

    // Waits until the frame on the screen matches; returns what was seen last.
    QRect WaitForFrame(const QString &window, const std::function<bool(const QRect &)> &wanted)
    {
        QRect seen;
        static_cast<void>(QTest::qWaitFor([&] { return wanted(seen = Desktop->FrameOf(window)); }, 10000));
        return seen;
    }

    // Closes the window as its close box does; the program must then end by itself.
    void CloseAndWait(const QString &window)
    {
        ASSERT_TRUE(Desktop->Call("wmctrl", {QStringLiteral("-i"), QStringLiteral("-c"), window}));
        ASSERT_TRUE(FProgram.waitForFinished(20000)) << "vrila still runs after its window was closed";
        EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit) << FProgram.readAllStandardError().toStdString();
        EXPECT_EQ(FProgram.exitCode(), 0);
    }

    static inline std::unique_ptr<XDesktop> Desktop;
    static inline QString SkipReason;
    QTemporaryDir FData;
    QProcess FProgram;
};

// The same desktop without a taskbar until a test starts one.
class LateTrayTest : public WindowManagerTest
{
protected:
    static void SetUpTestSuite()
    {
        Desktop = std::make_unique<XDesktop>();
        SkipReason = Desktop->Start(false);
    }
};

} // namespace

TEST_F(WindowManagerTest, FirstStartSitsAboveTheTaskbarAndTenRestartsKeepTheOuterGeometry)
{
    QRect first;
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run + 1);
        const QRect stored = StoredGeometry(Ini());
        const QString window = StartVrila();
        ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
        QRect shown;
        if (run == 0) {
            ASSERT_TRUE(stored.isNull());
            // The outer frame's bottom-right corner touches the taskbar's top and the screen's right edge.
            QRect work;
            shown = WaitForFrame(window, [&](const QRect &frame) {
                work = Desktop->WorkArea();
                return frame.right() == ScreenSize.width() - 1 && frame.bottom() == work.bottom();
            });
            ASSERT_TRUE(work.isValid());
            EXPECT_EQ(shown.right(), ScreenSize.width() - 1) << shown;
            EXPECT_EQ(shown.bottom(), work.bottom()) << shown;
        } else {
            shown = WaitForFrame(window, [&](const QRect &frame) { return frame == stored; });
            EXPECT_EQ(shown, stored);
        }
        CloseAndWait(window);
        ASSERT_FALSE(HasFatalFailure());
        const QRect written = StoredGeometry(Ini());
        EXPECT_EQ(written, shown) << "what the program stored differs from what the user saw";
        if (run == 0)
            first = written;
        else
            EXPECT_EQ(written, first);
    }
}

TEST_F(WindowManagerTest, StoredOuterGeometryIsShownExactly)
{
    const QRect stored(100, 80, 600, 650);
    WriteFile(Ini(), "[main]\nclose_minimizes=0\nwindow_left=100\nwindow_top=80\nwindow_width=600\nwindow_height=650\n");
    const QString window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
    const QRect shown = WaitForFrame(window, [&](const QRect &frame) { return frame == stored; });
    EXPECT_EQ(shown, stored);
    CloseAndWait(window);
    EXPECT_EQ(StoredGeometry(Ini()), stored);
}

// A place stored on a larger monitor, at another scale or by hand: the whole window shows on the
// screen all the same, and what is stored at the end is where it was.
TEST_F(WindowManagerTest, StoredPlaceOffTheScreenShowsTheWholeWindowOnIt)
{
    struct Case
    {
        const char *what;
        const char *keys;
    };
    const Case cases[] = {
        {"beyond the bottom-right corner", "window_left=2400\nwindow_top=1300\nwindow_width=600\nwindow_height=650\n"},
        {"above and left of the screen", "window_left=-900\nwindow_top=-700\nwindow_width=600\nwindow_height=650\n"},
        {"larger than the screen", "window_left=10\nwindow_top=10\nwindow_width=3000\nwindow_height=2500\n"},
        {"at the int limits", "window_left=2147483647\nwindow_top=2147483600\nwindow_width=2147483647\nwindow_height=2147483647\n"},
        {"negative at the int limits",
         "window_left=-2147483648\nwindow_top=-2147483648\nwindow_width=-2147483648\nwindow_height=-2147483648\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Ini(), QByteArray("[main]\nclose_minimizes=0\n") + c.keys);
        const QString window = StartVrila();
        ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
        const QRect work = Desktop->WorkArea();
        ASSERT_TRUE(work.isValid());
        const QRect shown = WaitForFrame(window, [&](const QRect &frame) { return frame.isValid() && work.contains(frame); });
        EXPECT_TRUE(work.contains(shown)) << shown << " on " << work;
        CloseAndWait(window);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(StoredGeometry(Ini()), shown);
    }
}

// At twice the scale the screen holds half the logical pixels: a first start, and a place stored
// at the usual scale, still show the whole window, title bar included.
TEST_F(WindowManagerTest, AtScaleTwoTheWholeWindowIsOnTheScreen)
{
    struct Case
    {
        const char *what;
        const char *keys;
    };
    const Case cases[] = {
        {"first start", ""},
        {"place stored at scale one", "window_left=600\nwindow_top=300\nwindow_width=600\nwindow_height=650\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Ini(), QByteArray("[main]\nclose_minimizes=0\n") + c.keys);
        const QString window = StartVrila("2");
        ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
        const QRect work = Desktop->WorkArea(); // in the screen's own pixels, as the frame is
        ASSERT_TRUE(work.isValid());
        const QRect shown = WaitForFrame(window, [&](const QRect &frame) { return frame.isValid() && work.contains(frame); });
        EXPECT_TRUE(work.contains(shown)) << shown << " on " << work;
        CloseAndWait(window);
        ASSERT_FALSE(HasFatalFailure());
    }
}

// Moved and resized, closed to the tray and shown again from its icon, more than once: the window
// stays where the user left it, and that place is in the settings file from the moment it went.
// Each showing frames the window anew, so a place framed twice would creep with every round.
TEST_F(WindowManagerTest, ClosedToTheTrayAndShownAgainStaysWhereTheUserLeftIt)
{
    ASSERT_FALSE(Tool("xdotool").isEmpty()) << "xdotool is needed to click the tray icon";
    WriteFile(Ini(), "[main]\nclose_minimizes=1\n");
    QString window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
    ASSERT_TRUE(QTest::qWaitFor([] { return Desktop->TrayHoldsIconOfVrila(); }, 20000)) << "no tray icon to show it again";
    const QRect first = WaitForFrame(window, [](const QRect &frame) { return frame.isValid(); });

    // As the user drags it: the window manager moves and resizes it.
    ASSERT_TRUE(Desktop->Call("wmctrl", {QStringLiteral("-i"), QStringLiteral("-r"), window, QStringLiteral("-e"),
                                         QStringLiteral("0,150,120,560,600")}));
    const QRect moved = WaitForFrame(window, [&](const QRect &frame) {
        return frame.isValid() && frame.topLeft() != first.topLeft() && frame.size() != first.size();
    });
    ASSERT_NE(moved.topLeft(), first.topLeft());

    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_TRUE(Desktop->Call("wmctrl", {QStringLiteral("-i"), QStringLiteral("-c"), window}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop->WindowOf(FProgram.processId()).isEmpty(); }, 20000))
            << "the window did not go to the tray";
        EXPECT_EQ(StoredGeometry(Ini()), moved);

        const QRect icon = Desktop->TrayIconOfVrila();
        ASSERT_TRUE(icon.isValid());
        ASSERT_TRUE(Desktop->Call("xdotool", {QStringLiteral("mousemove"), QString::number(icon.center().x()),
                                              QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("1")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(window = Desktop->WindowOf(FProgram.processId())).isEmpty(); }, 20000))
            << "a click on the tray icon did not show the window";
        const QRect shown = WaitForFrame(window, [&](const QRect &frame) { return frame == moved; });
        EXPECT_EQ(shown, moved);
    }

    ::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM);
    ASSERT_TRUE(FProgram.waitForFinished(20000));
    EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(FProgram.exitCode(), 0);
    EXPECT_EQ(StoredGeometry(Ini()), moved);
}

// Text typed into the editor goes to the tray and back with the window, and a system end (SIGTERM)
// stores none of it but keeps it as a draft, which the next start offers: taken, it is in the editor
// again (and kept again at the next end); declined, it is gone.
TEST_F(WindowManagerTest, TypedTextSurvivesTheTrayAndASystemEndAndTheNextStartOffersIt)
{
    ASSERT_FALSE(Tool("xdotool").isEmpty()) << "xdotool is needed to type into the window";
    WriteFile(Ini(), "[main]\nclose_minimizes=1\n");
    const QString draftFile = FData.path() + QStringLiteral("/VRILA/draft.json");
    auto xdotool = [](const QStringList &arguments) { return Desktop->Call("xdotool", arguments); };
    auto endBySigterm = [&] {
        ::kill(static_cast<pid_t>(FProgram.processId()), SIGTERM);
        ASSERT_TRUE(FProgram.waitForFinished(20000)) << "vrila runs on after SIGTERM";
        EXPECT_EQ(FProgram.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(FProgram.exitCode(), 0);
    };
    auto storedTasks = [&] {
        TtasksDB db;
        db.SetFile(FData.path() + QStringLiteral("/VRILA/tasks.db"));
        int count = 0;
        db.ForEachRow(QStringLiteral("select count(*) from tasks"), {}, [&](const TtasksRowView &row) { count = int(row.Integer(0)); });
        return count;
    };

    QString window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
    ASSERT_TRUE(QTest::qWaitFor([] { return Desktop->TrayHoldsIconOfVrila(); }, 20000)) << "no tray icon to show it again";
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+q")}));
    QTest::qWait(300);
    ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("half typed")}));

    // To the tray and back by its icon.
    ASSERT_TRUE(Desktop->Call("wmctrl", {QStringLiteral("-i"), QStringLiteral("-c"), window}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop->WindowOf(FProgram.processId()).isEmpty(); }, 20000))
        << "the window did not go to the tray";
    const QRect icon = Desktop->TrayIconOfVrila();
    ASSERT_TRUE(icon.isValid());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()), QString::number(icon.center().y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Desktop->WindowOf(FProgram.processId()).isEmpty(); }, 20000));

    endBySigterm();
    EXPECT_TRUE(ReadFile(draftFile).contains("\"half typed\"")) << ReadFile(draftFile).toStdString();
    EXPECT_EQ(storedTasks(), 0);

    // Offered at the next start (a box before the window): Enter takes it.
    window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no box offering the draft";
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(draftFile); }, 20000)) << "the draft was not taken";
    QTest::qWait(500);
    endBySigterm();
    EXPECT_TRUE(ReadFile(draftFile).contains("\"half typed\"")) << "taken into the editor, it is kept again at the end";
    EXPECT_EQ(storedTasks(), 0);

    // Declined with Escape, it is gone.
    window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no box offering the draft";
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(draftFile); }, 20000)) << "the declined draft stayed";
    QTest::qWait(500);
    endBySigterm();
    EXPECT_FALSE(QFile::exists(draftFile));
}

// At twice the scale on a 1280x1024 screen every window of the program fits the area the taskbar
// leaves, with its buttons in sight; what does not fit scrolls. Checked inside a run of this test
// program on the desktop at that scale (WindowsAtScaleTwo below), where the windows can be asked.
TEST_F(WindowManagerTest, AtScaleTwoEveryDialogFitsTheScreen)
{
    QProcessEnvironment env = Desktop->Environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("VRILA_TEST_AT_SCALE_TWO"), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=WindowsAtScaleTwo.*")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
}

namespace {
class WindowsAtScaleTwo : public UiTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VRILA_TEST_AT_SCALE_TWO"))
            GTEST_SKIP() << "runs inside WindowManagerTest.AtScaleTwoEveryDialogFitsTheScreen";
        UiTest::SetUp();
    }
};
} // namespace

TEST_F(WindowsAtScaleTwo, EachWindowFitsTheAvailableAreaWithItsButtonsInSight)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    const QRect area = screen->availableGeometry();
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    struct Window
    {
        const char *name;
        std::function<QDialog *()> make;
        QStringList buttons; // in sight as the window opens
        const char *scrolledTo; // in sight once its area scrolls there
    };
    const Window windows[] = {
        {"settings", [&] { return new TfrmSettings(&form); }, {"btnOK", "btnCancel", "btnSync"}, "btnRestoreBackup"},
        {"task pool", [&] { return new TfrmTasksPool(&form); }, {"btnOK", "btnCancel"}, nullptr},
        {"sync page", [&] { return new TfrmSyncPage(&form); }, {"btnOK", "btnCancel", "btnSyncFind"}, nullptr},
        {"repeat", [&] { return new TtasksRepeatDialog(&form); }, {"btnRepeatOk", "btnRepeatCancel"}, nullptr},
    };
    auto inSight = [](QWidget *widget) {
        const QRect shown = widget->visibleRegion().boundingRect();
        return widget->isVisible() && shown.size() == widget->size();
    };
    for (const Window &w : windows) {
        SCOPED_TRACE(w.name);
        std::unique_ptr<QDialog> dialog(w.make());
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // The window manager's frame comes after mapping.
        static_cast<void>(QTest::qWaitFor([&] { return dialog->frameGeometry() != dialog->geometry(); }, 5000));
        QTest::qWait(200);
        EXPECT_TRUE(area.contains(dialog->frameGeometry())) << dialog->frameGeometry() << " on " << area;
        for (const QString &name : w.buttons) {
            auto *button = dialog->findChild<QAbstractButton *>(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            EXPECT_TRUE(inSight(button)) << name.toStdString();
        }
        if (w.scrolledTo) {
            auto *button = dialog->findChild<QAbstractButton *>(QString::fromLatin1(w.scrolledTo));
            ASSERT_NE(button, nullptr);
            QScrollArea *scroll = nullptr;
            for (QWidget *up = button->parentWidget(); up && !scroll; up = up->parentWidget())
                scroll = qobject_cast<QScrollArea *>(up);
            if (!inSight(button)) {
                ASSERT_NE(scroll, nullptr) << "out of sight and no way to scroll to it";
                scroll->ensureWidgetVisible(button);
            }
            EXPECT_TRUE(inSight(button));
        }
    }
}

// The X server going away ends the program the way a system end does: no crash, the typed draft
// and the window's place kept for the next start.
TEST(LostDisplay, EndsWithoutACrashAndKeepsTheDraftAndThePlace)
{
    XDesktop desktop;
    if (const QString why = desktop.Start(false); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ASSERT_FALSE(Tool("xdotool").isEmpty()) << "xdotool is needed to type into the window";
    QTemporaryDir data;
    const QString ini = data.path() + QStringLiteral("/VRILA/config.ini");
    WriteFile(ini, "[main]\nclose_minimizes=0\n");
    QProcessEnvironment env = desktop.Environment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), data.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    QString window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(window = desktop.WindowOf(program.processId())).isEmpty(); }, 20000));
    ASSERT_TRUE(desktop.Call("xdotool", {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    ASSERT_TRUE(desktop.Call("xdotool", {QStringLiteral("key"), QStringLiteral("ctrl+n")}));
    QTest::qWait(300);
    ASSERT_TRUE(desktop.Call("xdotool", {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                                         QStringLiteral("typed when the display went")}));
    QTest::qWait(500);

    desktop.Stop();
    ASSERT_TRUE(program.waitForFinished(20000)) << "vrila runs on without its display";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by signal " << program.exitCode();
    const QByteArray draft = ReadFile(data.path() + QStringLiteral("/VRILA/draft.json"));
    EXPECT_TRUE(draft.contains("\"typed when the display went\"")) << draft.toStdString();
    EXPECT_TRUE(StoredGeometry(ini).isValid()) << ReadFile(ini).toStdString();
}

// openbox ignores a missing maximize function (it keeps _NET_WM_ACTION_MAXIMIZE_*), so what the
// program asks the window manager for is read back from the window itself.
TEST_F(WindowManagerTest, TitleBarAsksForSystemMenuMinimizeAndCloseButNoMaximize)
{
    const QString window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no managed window for vrila";
    const QString hints = Desktop->Run("xprop", {QStringLiteral("-id"), window, QStringLiteral("_MOTIF_WM_HINTS")});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)")).match(hints);
    ASSERT_TRUE(m.hasMatch()) << hints.toStdString();
    const uint flags = m.captured(1).toUInt(nullptr, 16);
    const uint functions = m.captured(2).toUInt(nullptr, 16);
    const uint decorations = m.captured(3).toUInt(nullptr, 16);
    enum : uint { HasFunctions = 1, HasDecorations = 2 };
    enum : uint { FuncAll = 1, FuncResize = 2, FuncMove = 4, FuncMinimize = 8, FuncMaximize = 16, FuncClose = 32 };
    enum : uint { DecorAll = 1, DecorTitle = 8, DecorMenu = 16, DecorMinimize = 32, DecorMaximize = 64 };
    ASSERT_EQ(flags & (HasFunctions | HasDecorations), HasFunctions | HasDecorations) << hints.toStdString();
    EXPECT_EQ(functions & (FuncAll | FuncMaximize), 0u) << hints.toStdString();
    EXPECT_EQ(functions & (FuncResize | FuncMove | FuncMinimize | FuncClose), FuncResize | FuncMove | FuncMinimize | FuncClose)
        << hints.toStdString();
    EXPECT_EQ(decorations & (DecorAll | DecorMaximize), 0u) << hints.toStdString();
    EXPECT_EQ(decorations & (DecorTitle | DecorMenu | DecorMinimize), DecorTitle | DecorMenu | DecorMinimize)
        << hints.toStdString();
    CloseAndWait(window);
}

class WindowFlagsTest : public UiTest
{
};

TEST_F(WindowFlagsTest, SystemMenuMinimizeAndCloseButNoMaximizeBox)
{
    TfrmTaskList form;
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
    for (const Qt::WindowType wanted :
         {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint, Qt::WindowCloseButtonHint})
        EXPECT_TRUE(flags.testFlag(wanted)) << std::hex << wanted;
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowFullscreenButtonHint));
}

// Started at login before the panel: the icon joins the tray once the tray is there.
TEST_F(LateTrayTest, TrayThatComesUpAfterTheProgramGetsItsIcon)
{
    if (Tool("trayer").isEmpty())
        GTEST_SKIP() << "trayer not installed (scripts/setup.sh test installs it)";
    const QString window = StartVrila();
    ASSERT_FALSE(window.isEmpty()) << "no window of vrila";
    EXPECT_FALSE(Desktop->TrayHoldsIconOfVrila());
    ASSERT_TRUE(Desktop->StartTaskbar());
    EXPECT_TRUE(QTest::qWaitFor([] { return Desktop->TrayHoldsIconOfVrila(); }, 20000)) << "no icon in the late tray";
    CloseAndWait(window);
}

// The placement rule alone, over one screen with a taskbar and over two screens side by side.
TEST(WindowPlace, StoredPlaceEndsWhollyOnTheScreenThatHoldsMostOfIt)
{
    const QList<QRect> one = {QRect(0, 0, 1280, 994)};
    const QList<QRect> two = {QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
    const QList<QRect> small = {QRect(0, 0, 640, 497)}; // 1280x1024 at scale 2, with the taskbar
    const QSize minimum(300, 400);
    const qint64 big = std::numeric_limits<int>::max(), least = std::numeric_limits<int>::min();
    struct Case
    {
        const char *what;
        TStoredPlace stored;
        QList<QRect> areas;
        QSize minimum;
        QRect placed;
    };
    const Case cases[] = {
        {"fits", {100, 80, 600, 650}, one, minimum, QRect(100, 80, 600, 650)},
        {"touches the bottom-right corner", {680, 344, 600, 650}, one, minimum, QRect(680, 344, 600, 650)},
        {"one pixel over the bottom", {680, 345, 600, 650}, one, minimum, QRect(680, 344, 600, 650)},
        {"beyond the bottom-right", {5000, 4000, 600, 650}, one, minimum, QRect(680, 344, 600, 650)},
        {"above and left", {-3000, -2000, 600, 650}, one, minimum, QRect(0, 0, 600, 650)},
        {"larger than the screen", {100, 80, 4000, 3000}, one, minimum, QRect(0, 0, 1280, 994)},
        {"as large as the screen", {0, 0, 1280, 994}, one, minimum, QRect(0, 0, 1280, 994)},
        {"at the int limits", {big - 10, big - 10, big, big}, one, minimum, QRect(0, 0, 1280, 994)},
        {"negative at the int limits", {least, least, least, least}, one, minimum, QRect(0, 0, 300, 400)},
        {"no size", {100, 80, 0, 0}, one, minimum, QRect(100, 80, 300, 400)},
        {"minimum taller than the screen keeps the title bar on it", {0, -200, 600, 700}, small, QSize(300, 600),
         QRect(0, 0, 600, 600)},
        {"mostly on the second screen", {1000, 100, 600, 650}, two, minimum, QRect(1280, 100, 600, 650)},
        {"mostly on the first screen", {800, 100, 600, 650}, two, minimum, QRect(680, 100, 600, 650)},
        {"right of both, nearest the second", {4000, 100, 600, 650}, two, minimum, QRect(2600, 100, 600, 650)},
        {"below both, nearest the first", {100, 5000, 600, 650}, two, minimum, QRect(100, 374, 600, 650)},
        {"at the int limits, nearest the second", {big - 10, big - 10, big, big}, two, minimum, QRect(1280, 0, 1920, 1080)},
        {"no screen at all", {100, 80, 600, 650}, {}, minimum, QRect(0, 0, 300, 400)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaceOnScreens(c.stored, c.areas, c.minimum), c.placed) << c.what;
}
