#pragma once
// The launcher's window: the background, the three picture buttons with the hot zones above
// them, one selection shared by the pointer and the arrow keys, and the keys and clicks that run
// the entries of Config.lst. User-interface thread only.

#include "setupdeck/Artwork.h"
#include "setupdeck/ConfigFile.h"
#include "setupdeck/HotZone.h"
#include "setupdeck/Starter.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <array>

namespace setupdeck {

// The window's caption and the application's title.
inline constexpr const char* MAIN_CAPTION = "TarvellZOR店铺标准版V4.0安装程序";

class TfrmMain : public QWidget {
public:
    // programFolder ends in '/': the pictures lie there, and the entries are relative to it.
    // Config.lst is read from the current folder. Installs an application-wide key hook for the
    // life of the window.
    TfrmMain(const QString& programFolder, CStarter& starter);

protected:
    // The application-wide key hook: sees every key before the window does.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Look { Normal, Over, Press };
    // One picture button: its Config.lst entry, its three pictures and its hot zone.
    struct Button {
        int entry;
        QLabel* normal;
        QLabel* over;
        QLabel* press;
        CHotZone* label;

        std::array<QWidget*, 4> Parts() const { return {normal, over, press, label}; }
    };

    void FormCreate();
    void AppMessage(int key);
    void FormKeyDown(int key);
    void FormKeyPress(QChar character);
    // The pointer-move handler of each hot zone.
    void SelectButton(int entry);
    void actCallSetupExecute();
    void RunEntry(int n);
    void Terminate();

    QLabel* Picture(const char* file);
    static void ShowLook(const Button& button, Look look);
    // The button at `offset` places from the active one, wrapping around.
    const Button& ButtonBeside(int offset) const;

    const QString m_programFolder;
    CStarter& m_starter;

    // Created in stacking order: the background lowest, then the pictures, then the hot zones.
    QLabel* imgMain = Picture(ARTWORK_BACKGROUND_FILE);
    QLabel* imgInstall = Picture(ARTWORK_BUTTONS[0].normalFile);
    QLabel* imgInfo = Picture(ARTWORK_BUTTONS[1].normalFile);
    QLabel* ImgExit = Picture(ARTWORK_BUTTONS[2].normalFile);
    QLabel* ImgInstallOver = Picture(ARTWORK_BUTTONS[0].overFile);
    QLabel* ImgInstallPress = Picture(ARTWORK_BUTTONS[0].pressFile);
    QLabel* ImgInfoOver = Picture(ARTWORK_BUTTONS[1].overFile);
    QLabel* ImgInfoPress = Picture(ARTWORK_BUTTONS[1].pressFile);
    QLabel* ImgExitOver = Picture(ARTWORK_BUTTONS[2].overFile);
    QLabel* ImgExitPress = Picture(ARTWORK_BUTTONS[2].pressFile);
    // The transparent areas over the install, release-notes and exit pictures that take the
    // pointer; their names are the launcher's own.
    CHotZone* Label2 = new CHotZone(this);
    CHotZone* Label5 = new CHotZone(this);
    CHotZone* Label6 = new CHotZone(this);

    // Left to right, as ARTWORK_BUTTONS.
    const std::array<Button, 3> m_buttons = {{
        {ARTWORK_BUTTONS[0].entry, imgInstall, ImgInstallOver, ImgInstallPress, Label2},
        {ARTWORK_BUTTONS[1].entry, imgInfo, ImgInfoOver, ImgInfoPress, Label5},
        {ARTWORK_BUTTONS[2].entry, ImgExit, ImgExitOver, ImgExitPress, Label6},
    }};

    // Set only by the arrow keys; it gates the Enter key.
    CHotZone* SelectedLabel = nullptr;
    // The highlighted or pressed button: 2, 5 or 6, which is also the entry it runs.
    int ActiveEntry = 2;
    setupdeck::ConfigEntries ConfigEntries;
};

}  // namespace setupdeck
