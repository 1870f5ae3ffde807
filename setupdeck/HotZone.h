#pragma once
// A transparent, captionless area over a picture button that reports pointer moves and clicks.
// Lies above the button's pictures, so every pointer event over the button reaches it.
// User-interface thread only.

#include <QWidget>

namespace setupdeck {

class CHotZone : public QWidget {
    Q_OBJECT
public:
    explicit CHotZone(QWidget* parent);

signals:
    // Every pointer move over the zone, with or without a button held, and synthetic ones too.
    void MouseMoved();
    // The left button went down and came up again inside the zone.
    void Clicked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_pressed = false;
};

}  // namespace setupdeck
