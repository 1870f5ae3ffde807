/*
 * Runs the launcher window, where ActiveEntry decides both which button is lit and which
 * Config.lst entry a click or Enter starts. Pointer moves reach SelectButton through the hot
 * zones' signals. The application-wide event filter turns arrow keys into a synthetic pointer
 * move, so they take the same path. Clicks and Enter go through actCallSetupExecute to RunEntry,
 * while F1 and F2 call RunEntry directly.
 */
#include "setupdeck/Main.h"

#include "setupdeck/RunEntry.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

namespace setupdeck {

TfrmMain::TfrmMain(const QString& programFolder, CStarter& starter)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_programFolder(programFolder),
      m_starter(starter) {
    setWindowTitle(QString::fromUtf8(MAIN_CAPTION));
    setWindowIcon(QIcon(m_programFolder + QString::fromLatin1(ARTWORK_ICON_FILE)));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor::fromRgb(ARTWORK_FRAME_RGB));
    setPalette(colours);
    imgMain->setFixedSize(ARTWORK_BACKGROUND_WIDTH, ARTWORK_BACKGROUND_HEIGHT);
    for (const Button& button : m_buttons) {
        for (QWidget* part : button.Parts()) {
            part->resize(ARTWORK_BUTTON_WIDTH, ARTWORK_BUTTON_HEIGHT);
        }
        connect(button.label, &CHotZone::MouseMoved, this,
                [this, entry = button.entry] { SelectButton(entry); });
        // The click passes no entry: what runs is ActiveEntry, as set by the last selection.
        connect(button.label, &CHotZone::Clicked, this, [this] { actCallSetupExecute(); });
    }

    FormCreate();

    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // Centring needs the final size, which FormCreate has just fixed to that of the
        // background.
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));
    }
}

void TfrmMain::FormCreate() {
    // Installed on the application, so navigation keys are seen whichever widget has the focus.
    qApp->installEventFilter(this);
    setFixedSize(imgMain->size());
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        for (QWidget* part : m_buttons[i].Parts()) {
            part->move(ArtworkButtonLeft(i), ARTWORK_BUTTON_TOP);
        }
    }
    // Install is highlighted from the start.
    for (const Button& button : m_buttons) {
        ShowLook(button, button.label == Label2 ? Look::Over : Look::Normal);
    }
    // Both name Install, whose entry is 2; Enter tests the label but runs the entry.
    SelectedLabel = Label2;
    ActiveEntry = 2;
    imgMain->move(ARTWORK_BACKGROUND_LEFT, 0);
    // The bare name is looked up in the current folder, while the pictures come from
    // m_programFolder.
    ConfigEntries = ReadConfigFile(QString::fromLatin1(CONFIG_FILE_NAME));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    // A key also passes the hook on its way through the window system's window; only its
    // delivery to a widget counts, so that each key press moves one step.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        AppMessage(static_cast<QKeyEvent*>(event)->key());
    }
    // Nothing is swallowed, so F1, F2 and Escape still reach keyPressEvent.
    return false;
}

void TfrmMain::AppMessage(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (SelectedLabel != nullptr) actCallSetupExecute();
            return;
        case Qt::Key_Left:
        case Qt::Key_Up:
            // The step counts from ActiveEntry and not from SelectedLabel, so the arrows go on
            // from a button the pointer has lit.
            SelectedLabel = ButtonBeside(-1).label;
            break;
        case Qt::Key_Right:
        case Qt::Key_Down:
            SelectedLabel = ButtonBeside(1).label;
            break;
        default:
            return;
    }
    // Selects through the hot zone's own pointer-move handler, as the pointer would.
    QMouseEvent move(QEvent::MouseMove, QPointF(0, 0), SelectedLabel->mapToGlobal(QPointF(0, 0)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Delivered before the call returns, so the event may live on the stack and ActiveEntry is
    // already updated afterwards.
    QCoreApplication::sendEvent(SelectedLabel, &move);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    FormKeyDown(event->key());
    for (const QChar character : event->text()) FormKeyPress(character);
}

void TfrmMain::FormKeyDown(int key) {
    // Entries 1 and 3 have no button; these keys leave the highlight as it is.
    if (key == Qt::Key_F1) RunEntry(1);
    if (key == Qt::Key_F2) RunEntry(3);
}

void TfrmMain::FormKeyPress(QChar character) {
    // 27 is the control character that Escape produces as text.
    if (character == QChar(27)) Terminate();
}

void TfrmMain::SelectButton(int entry) {
    // A pressed picture stays while the pointer stays on its button.
    if (ActiveEntry == entry) return;
    ActiveEntry = entry;
    for (const Button& button : m_buttons) {
        ShowLook(button, button.entry == entry ? Look::Over : Look::Normal);
    }
}

void TfrmMain::actCallSetupExecute() {
    for (const Button& button : m_buttons) {
        ShowLook(button, button.entry == ActiveEntry ? Look::Press : Look::Normal);
    }
    // The pressed picture is on screen before anything starts.
    repaint();
    // ActiveEntry is unchanged by the run, so the pressed picture stays until another button is
    // selected.
    RunEntry(ActiveEntry);
}

void TfrmMain::RunEntry(int n) {
    // Entries count from 1 and the array from 0: entry 2 reads element 1.
    if (n < 1 || n > CONFIG_ENTRY_COUNT) return;
    // The qualified name is needed, as a plain RunEntry would find this member instead of the free
    // function.
    if (setupdeck::RunEntry(m_programFolder, ConfigEntries[n - 1], m_starter) == RunOutcome::Exit) {
        Terminate();
    }
}

void TfrmMain::Terminate() {
    close();
    QCoreApplication::quit();
}

QLabel* TfrmMain::Picture(const char* file) {
    // The window is the parent and deletes the label.
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(m_programFolder + QString::fromLatin1(file)));
    return picture;
}

// Shows exactly one of the three stacked pictures.
void TfrmMain::ShowLook(const Button& button, Look look) {
    button.normal->setVisible(look == Look::Normal);
    button.over->setVisible(look == Look::Over);
    button.press->setVisible(look == Look::Press);
}

const TfrmMain::Button& TfrmMain::ButtonBeside(int offset) const {
    const int count = static_cast<int>(m_buttons.size());
    int active = 0;
    while (active < count && m_buttons[active].entry != ActiveEntry) ++active;
    // Adding count keeps the left side from going negative, since % keeps the sign: with three
    // buttons, -1 from the first gives (0 - 1 + 3) % 3 = 2, the last.
    return m_buttons[(active + offset + count) % count];
}

}  // namespace setupdeck
