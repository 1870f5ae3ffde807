/*
 * Drives the installer window on Qt's offscreen platform with mouse and key events, and judges it
 * by the pixels it shows and the programs it asks a starter to run. The fixture copies the
 * pictures into a temporary folder and makes that the current folder. A test then writes
 * Config.lst if it needs one, opens the window, and plays a list of steps. The button states are
 * found by comparing the grabbed screen with the picture files. The last test uses the real
 * starter and waits for a script to leave its mark.
 */
#include "setupdeck/Main.h"

#include "setupdeck/Artwork.h"
#include "setupdeck/DetachedStarter.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace setupdeck {
namespace {

// Records the name of each program started, "e2" for ".../e2.sh", and can look at the screen
// at that moment.
class CRecordingStarter : public CStarter {
public:
    // Names are joined by blanks in the order of the starts, so entries 5, 3 and 1 give "e5 e3
    // e1". A program without a suffix keeps its whole name. The hook runs before this call returns
    // and so sees the screen as it is during the start.
    bool StartDetached(const QString& program, const QStringList&) override {
        if (!m_started.empty()) m_started += ' ';
        m_started += QFileInfo(program).completeBaseName().toStdString();
        if (m_onStart) m_onStart();
        return true;
    }
    std::string m_started;
    std::function<void()> m_onStart;
};

// Move and MoveWithin aim at two different points of the same button, so that one after the other
// is a real movement. Background takes no notice of the value.
struct Step {
    enum Kind { Move, MoveWithin, Click, Background, Key } kind;
    int value;  // the button's entry (2, 5, 6) or the key
};

// Turns an entry number into the button's position from the left, such as 5 into 1. A number that
// belongs to no button gives -1.
int ButtonIndex(int entry) {
    for (int i = 0; i < static_cast<int>(ARTWORK_BUTTONS.size()); ++i) {
        if (ARTWORK_BUTTONS[i].entry == entry) return i;
    }
    return -1;
}

// The window, run from a copy of the program folder whose current folder holds Config.lst.
class MainTest : public ::testing::Test {
protected:
    // The platform must be chosen before QApplication is constructed, which is when Qt reads the
    // variable. argc and argv are static because QApplication refers to them for its whole life.
    // The parameterized suites derived from this fixture run this function again, and the static
    // pointer keeps them on the one application.
    static void SetUpTestSuite() {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "setupdeck_ui_tests";
        static char* argv[] = {name, nullptr};
        // Never destroyed: Qt's objects must outlive every test, and the process ends with them.
        static QApplication* application = new QApplication(argc, argv);
        (void)application;
    }

    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        // The closing slash matters: file names are appended to this string as they are.
        m_programFolder = m_folder.path() + u'/';
        std::vector<const char*> pictures = {ARTWORK_BACKGROUND_FILE, ARTWORK_ICON_FILE};
        for (const ArtworkButton& button : ARTWORK_BUTTONS) {
            pictures.insert(pictures.end(), {button.normalFile, button.overFile, button.pressFile});
        }
        for (const char* picture : pictures) {
            ASSERT_TRUE(QFile::copy(QString::fromUtf8(SETUPDECK_PROGRAM_DIR) + picture,
                                    m_programFolder + picture));
        }
        m_previousFolder = QDir::currentPath();
        QDir::setCurrent(m_folder.path());
    }

    // The window goes first, while its folder still exists. The old current folder is restored
    // before m_folder removes the temporary one, which happens when the fixture is destroyed.
    void TearDown() override {
        m_form.reset();
        QDir::setCurrent(m_previousFolder);
    }

    // The file is flushed and closed when the function returns, so a window opened afterwards
    // finds the full text. A failed ASSERT leaves just this helper, not the test that called it.
    void WriteConfig(const QByteArray& text) {
        QFile file(m_programFolder + "Config.lst");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Waits until the window is exposed, since a grab before that may have nothing to show. The
    // check is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
    TfrmMain& Open(CStarter& starter) {
        m_form = std::make_unique<TfrmMain>(m_programFolder, starter);
        m_form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_form.get()));
        // The pointer starts over the background. Qt drops a move to where the pointer already
        // is, so every test must begin from the same place.
        QTest::mouseMove(m_form->windowHandle(), QPoint(1, 1));
        return *m_form;
    }

    // What the screen shows: the window's pixels as last painted.
    QImage Screen() const {
        return m_form->screen()
            ->grabWindow(m_form->winId())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Brought to the same 32-bit format as the grabbed screen, so that comparing the two depends
    // on the pixels and not on how a file stores them.
    QImage Picture(const char* file) const {
        return QImage(m_programFolder + QString::fromLatin1(file))
            .convertToFormat(QImage::Format_RGB32);
    }

    // One letter per button, left to right: N normal, H highlighted, P pressed picture on screen.
    std::string LooksOnScreen() const {
        // One grab serves all the buttons, so the letters describe the same moment. The match is
        // exact: a single differing pixel turns the letter into '?'.
        const QImage screen = Screen();
        std::string looks;
        for (int i = 0; i < static_cast<int>(ARTWORK_BUTTONS.size()); ++i) {
            const QImage shown = screen.copy(ArtworkButtonLeft(i), ARTWORK_BUTTON_TOP,
                                             ARTWORK_BUTTON_WIDTH, ARTWORK_BUTTON_HEIGHT);
            const ArtworkButton& button = ARTWORK_BUTTONS[i];
            looks += shown == Picture(button.normalFile)  ? 'N'
                     : shown == Picture(button.overFile)  ? 'H'
                     : shown == Picture(button.pressFile) ? 'P'
                                                          : '?';
        }
        return looks;
    }

    // Paints what changed, then reads the screen.
    std::string Looks() const {
        // repaint() paints at once, where update() would wait for the event loop. Tests that ask
        // what the window painted by itself must call LooksOnScreen instead.
        m_form->repaint();
        return LooksOnScreen();
    }

    // Pointer and keys come through the window system, as a user's would.
    void Run(const std::vector<Step>& steps) {
        QWindow* window = m_form->windowHandle();
        for (const Step& step : steps) {
            // Worked out for all kinds of step, though Key and Background make no use of it. For
            // them the index is usually -1 and the point has no meaning.
            const QPoint button(ArtworkButtonLeft(ButtonIndex(step.value)), ARTWORK_BUTTON_TOP);
            switch (step.kind) {
                case Step::Move:
                    QTest::mouseMove(window, button + QPoint(20, 12));
                    break;
                case Step::MoveWithin:
                    QTest::mouseMove(window, button + QPoint(80, 30));
                    break;
                case Step::Click:
                    // The pointer travels to the button before it presses, so the window sees the
                    // movement first, as with a real mouse.
                    QTest::mouseMove(window, button + QPoint(50, 22));
                    QTest::mouseClick(window, Qt::LeftButton, {}, button + QPoint(50, 22));
                    break;
                case Step::Background:
                    // Two different places, so that at least one of them is a real movement
                    // wherever the pointer was before.
                    QTest::mouseMove(window, QPoint(300, 100));
                    QTest::mouseMove(window, QPoint(700, 440));
                    break;
                case Step::Key:
                    QTest::keyClick(window, static_cast<Qt::Key>(step.value));
                    break;
            }
        }
    }

    QTemporaryDir m_folder;
    QString m_programFolder;
    QString m_previousFolder;
    // Null until Open() has run; the helpers that read the screen or send events use it without a
    // check.
    std::unique_ptr<TfrmMain> m_form;
};

TEST_F(MainTest, OpensAsTheInstallerWindow) {
    CRecordingStarter starter;
    TfrmMain& form = Open(starter);
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("TarvellZOR店铺标准版V4.0安装程序"));
    EXPECT_EQ(form.size(), QSize(746, 469));
    // Equal limits mean that the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_FALSE(form.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowCloseButtonHint);
    const QPoint offCentre =
        form.frameGeometry().center() - form.screen()->availableGeometry().center();
    // Leaves room for a pixel of rounding in each direction when a centre falls between two
    // pixels.
    EXPECT_LE(offCentre.manhattanLength(), 2);

    // The background lies one pixel to the left; the last column is the window's own.
    const QImage screen = Screen();
    const QImage background = Picture(ARTWORK_BACKGROUND_FILE);
    // Screen column x shows picture column x + 1. Column 744 therefore shows 745, the last one of
    // a picture 746 wide, and nothing of the picture is left for column 745, which is checked on
    // its own below.
    for (const QPoint place : {QPoint(0, 0), QPoint(100, 150), QPoint(744, 20), QPoint(600, 468)}) {
        EXPECT_EQ(screen.pixel(place), background.pixel(place + QPoint(1, 0))) << place.x();
    }
    // pixel() also returns the alpha byte, which the mask removes before the colours are compared.
    EXPECT_EQ(screen.pixel(745, 200) & 0xFFFFFF, ARTWORK_FRAME_RGB);
    // Install is highlighted from the start, before a key is pressed or the pointer reaches a
    // button.
    EXPECT_EQ(LooksOnScreen(), "HNN");
}

// The selection by pointer and keys, and what runs, read from the screen and the starter.
struct MachineCase {
    const char* name;
    std::vector<Step> steps;
    const char* looks;
    const char* started;
};

void PrintTo(const MachineCase& machineCase, std::ostream* out) { *out << machineCase.name; }

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from MainTest.
class MainMachineTest : public MainTest, public ::testing::WithParamInterface<MachineCase> {};

TEST_P(MainMachineTest, ShowsAndRuns) {
    // All six entries name a different program, so the recorded name tells which entry ran. None
    // of them ends in "exit", so the window has to stay open.
    WriteConfig("[ZOR]\n1=e1.sh\n2=e2.sh\n3=e3.sh\n4=e4.sh\n5=e5.sh\n6=e6.sh\n");
    CRecordingStarter starter;
    Open(starter);
    Run(GetParam().steps);
    EXPECT_EQ(Looks(), GetParam().looks);
    EXPECT_EQ(starter.m_started, GetParam().started);
    EXPECT_TRUE(m_form->isVisible());
}

constexpr int kEnter = Qt::Key_Return;

// Pointer and keys share one selection: after a move to button 6, Right wraps round to button 2.
// Enter or a click turns the selected button to P and runs its entry, and P stays until another
// button is selected. F1 and F2 run entries 1 and 3 and leave the pictures alone, so a click on 5
// followed by F2 and F1 still shows "NPN".
INSTANTIATE_TEST_SUITE_P(
    Steps, MainMachineTest,
    ::testing::Values(
        MachineCase{"EnterRightAfterStart", {{Step::Key, kEnter}}, "PNN", "e2"},
        MachineCase{"KeypadEnter", {{Step::Key, Qt::Key_Enter}}, "PNN", "e2"},
        MachineCase{"Right", {{Step::Key, Qt::Key_Right}}, "NHN", ""},
        MachineCase{
            "RightTwice", {{Step::Key, Qt::Key_Right}, {Step::Key, Qt::Key_Right}}, "NNH", ""},
        MachineCase{
            "RightWrapsToInstall",
            {{Step::Key, Qt::Key_Right}, {Step::Key, Qt::Key_Right}, {Step::Key, Qt::Key_Right}},
            "HNN",
            ""},
        MachineCase{
            "LeftWrapsToExit", {{Step::Key, Qt::Key_Left}, {Step::Key, kEnter}}, "NNP", "e6"},
        MachineCase{"UpActsAsLeft", {{Step::Key, Qt::Key_Up}, {Step::Key, Qt::Key_Up}}, "NHN", ""},
        MachineCase{"DownActsAsRight", {{Step::Key, Qt::Key_Down}}, "NHN", ""},
        MachineCase{"PointerSelects", {{Step::Move, 5}}, "NHN", ""},
        MachineCase{
            "KeysGoOnFromThePointer", {{Step::Move, 6}, {Step::Key, Qt::Key_Right}}, "HNN", ""},
        MachineCase{
            "EnterRunsThePointersButton", {{Step::Move, 5}, {Step::Key, kEnter}}, "NPN", "e5"},
        MachineCase{"ClickPressesAndRuns", {{Step::Move, 6}, {Step::Click, 6}}, "NNP", "e6"},
        MachineCase{"PressedStaysWhilePointerStays",
                    {{Step::Click, 2}, {Step::MoveWithin, 2}, {Step::Move, 2}},
                    "PNN",
                    "e2"},
        MachineCase{"NextButtonAfterClick", {{Step::Click, 2}, {Step::Move, 5}}, "NHN", "e2"},
        MachineCase{
            "BackgroundChangesNothing", {{Step::Move, 5}, {Step::Background, 0}}, "NHN", ""},
        MachineCase{"FunctionKeysChangeNoPicture",
                    {{Step::Key, Qt::Key_F1}, {Step::Key, Qt::Key_F2}},
                    "HNN",
                    "e1 e3"},
        MachineCase{"FunctionKeysKeepPressedPicture",
                    {{Step::Click, 5}, {Step::Key, Qt::Key_F2}, {Step::Key, Qt::Key_F1}},
                    "NPN",
                    "e5 e3 e1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pressed picture must be on screen before the program starts, which may take long.
TEST_F(MainTest, PressedPictureIsOnScreenBeforeTheStart) {
    WriteConfig("[ZOR]\n2=e2.sh\n5=e5.sh\n");
    CRecordingStarter starter;
    std::vector<std::string> looksAtStart;
    // Reads the screen without repainting. Looks() would paint the pressed picture itself and so
    // hide a window that had not yet done so.
    starter.m_onStart = [&] { looksAtStart.push_back(LooksOnScreen()); };
    Open(starter);
    // Enter starts entry 2 with the first button pressed, "PNN"; the click then starts entry 5
    // with the second one pressed, "NPN".
    Run({{Step::Key, kEnter}, {Step::Move, 5}, {Step::Click, 5}});
    EXPECT_EQ(looksAtStart, (std::vector<std::string>{"PNN", "NPN"}));
}

struct EndCase {
    const char* name;
    const char* config;  // nullptr: no Config.lst
    std::vector<Step> steps;
    bool closes;
    const char* started;
};

void PrintTo(const EndCase& endCase, std::ostream* out) { *out << endCase.name; }

class MainEndTest : public MainTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MainEndTest, ClosesOnlyWhenAsked) {
    // With nullptr no file is written, and the window has to cope with a folder that lacks
    // Config.lst.
    if (GetParam().config != nullptr) WriteConfig(GetParam().config);
    CRecordingStarter starter;
    Open(starter);
    Run(GetParam().steps);
    // Closing hides the window but m_form still owns the object, so its state can be read
    // afterwards.
    EXPECT_EQ(!m_form->isVisible(), GetParam().closes);
    EXPECT_EQ(starter.m_started, GetParam().started);
}

// What closes the window is an entry ending in "exit" in small letters, whichever button or key
// runs it: tools\myexit on F1 closes it, while EXIT is started as a program. Esc closes it even
// without a configuration.
INSTANTIATE_TEST_SUITE_P(
    Entries, MainEndTest,
    ::testing::Values(
        EndCase{"WithoutConfigNothingStarts",
                nullptr,
                {{Step::Click, 2}, {Step::Key, Qt::Key_F1}, {Step::Key, Qt::Key_F2}},
                false,
                ""},
        EndCase{"EscWithoutConfig", nullptr, {{Step::Key, Qt::Key_Escape}}, true, ""},
        EndCase{"ExitButton", "[ZOR]\n6=exit\n", {{Step::Move, 6}, {Step::Click, 6}}, true, ""},
        EndCase{"ExitByKeys",
                "[ZOR]\n6=exit\n",
                {{Step::Key, Qt::Key_Left}, {Step::Key, kEnter}},
                true,
                ""},
        EndCase{"PathEndingInExitOnF1",
                "[ZOR]\n1=tools\\myexit\n",
                {{Step::Key, Qt::Key_F1}},
                true,
                ""},
        EndCase{"ExitInCapitalsRuns", "[ZOR]\n6=EXIT\n", {{Step::Click, 6}}, false, "EXIT"}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole way: a click on Install starts the program that Config.lst names.
TEST_F(MainTest, ClickOnInstallStartsTheConfiguredProgram) {
    ASSERT_TRUE(QDir().mkpath(m_programFolder + QString::fromUtf8("安装程序")));
    const QString script = m_programFolder + QString::fromUtf8("安装程序/setup.sh");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The script writes its arguments, one to a line, under a temporary name and then renames the
    // file, so that a marker which exists is also complete.
    file.write(
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/marker.part\"\n"
        "mv \"$(dirname \"$0\")/marker.part\" \"$(dirname \"$0\")/marker\"\n");
    // Closed here because the script has to be complete on disk before it is started further down.
    file.close();
    // The shell has to read the script as well as run it, so both permissions are needed.
    ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner));
    // As written on Chinese Windows: 安装程序 in GB18030.
    WriteConfig("[ZOR]\r\n2=\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\\setup.sh /q\r\n6=exit\r\n");

    CDetachedStarter starter;
    Open(starter);
    // The pointer selects another button first, so the click itself has to bring the selection
    // back to Install.
    Run({{Step::Move, 5}, {Step::Click, 2}});

    const QString marker = m_programFolder + QString::fromUtf8("安装程序/marker");
    // A limit for slow machines, not a fixed delay: the loop ends as soon as the marker appears,
    // and qWait keeps the window's events going meanwhile. If time runs out, opening the marker
    // fails and the test reports it.
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(marker) && !deadline.hasExpired()) QTest::qWait(20);
    QFile result(marker);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    // A single line shows that /q arrived as the one argument, and that the GB18030 folder name
    // and the backslash were turned into a path that exists.
    EXPECT_EQ(result.readAll().toStdString(), "/q\n");
    EXPECT_TRUE(m_form->isVisible());
}

}  // namespace
}  // namespace setupdeck
