#pragma once
// Moving a borderless window by dragging any point of its surface with the left button. The
// window manager moves it where it can; elsewhere (no window manager, offscreen) the window
// follows the pointer itself. Once a drag has begun, the moves and the release belong to it.
// User-interface thread only.

#include <QPoint>

class QMouseEvent;
class QWidget;

namespace ledgerhub::ui {

class CWindowDrag {
public:
    explicit CWindowDrag(QWidget& window) : m_window(window) {}

    // A left-button press on the surface: where a drag would start from.
    void Press(const QMouseEvent& event);
    // A move with the left button held: starts the drag or follows it.
    void Follow(const QMouseEvent& event);
    // For every move: true when a drag is under way and took the move. A move without the left
    // button ends a drag that the release did not reach.
    bool TakeMove(const QMouseEvent& event);
    // For every release: true when it ended a drag.
    bool TakeRelease();

private:
    enum class Mode { None, System, Manual };

    QWidget& m_window;
    Mode m_mode = Mode::None;
    QPoint m_pressGlobal;
    QPoint m_pressWindowPos;
};

}  // namespace ledgerhub::ui
