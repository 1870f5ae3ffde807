/*
 * Press records where the pointer and the top-level window stood, the first Follow chooses between
 * a system move and moving by hand, and TakeMove and TakeRelease tell the caller whether the drag
 * owned the event.
 */
#include "ledgerhub/ui/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace ledgerhub::ui {

void CWindowDrag::Press(const QMouseEvent& event) {
    m_mode = Mode::None;
    m_pressGlobal = event.globalPosition().toPoint();
    m_pressWindowPos = m_window.window()->pos();
}

void CWindowDrag::Follow(const QMouseEvent& event) {
    QWidget* top = m_window.window();
    if (m_mode == Mode::None) {
        QWindow* handle = top->windowHandle();
        if (handle != nullptr && handle->startSystemMove()) {
            m_mode = Mode::System;
            return;
        }
        m_mode = Mode::Manual;
    }
    if (m_mode == Mode::Manual) {
        // The offset is taken from the press, not from the last move, so skipped events add no
        // drift: press at (100,50), pointer now at (130,45), window at its start plus (30,-5).
        top->move(m_pressWindowPos + (event.globalPosition().toPoint() - m_pressGlobal));
    }
}

bool CWindowDrag::TakeMove(const QMouseEvent& event) {
    if (m_mode == Mode::None) return false;
    if ((event.buttons() & Qt::LeftButton) == 0) {
        m_mode = Mode::None;
        return false;
    }
    Follow(event);
    return true;
}

bool CWindowDrag::TakeRelease() {
    const bool dragging = m_mode != Mode::None;
    m_mode = Mode::None;
    return dragging;
}

}  // namespace ledgerhub::ui
