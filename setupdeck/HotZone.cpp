#include "setupdeck/HotZone.h"

#include <QMouseEvent>

#include <utility>

namespace setupdeck {

CHotZone::CHotZone(QWidget* parent) : QWidget(parent) {
    // Moves without a held button are delivered only to widgets that track the pointer.
    setMouseTracking(true);
}

void CHotZone::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    emit MouseMoved();
}

void CHotZone::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) m_pressed = true;
}

void CHotZone::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || !std::exchange(m_pressed, false)) return;
    if (rect().contains(event->position().toPoint())) emit Clicked();
}

}  // namespace setupdeck
