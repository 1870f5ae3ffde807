/*
 * Paints a button from its pictures, or as a text link when it has none to show. Setters and hover
 * events change the stored state and request a repaint; paintEvent then chooses the look from the
 * enabled, pressed and hovered state.
 */
#include "ledgerhub/ui/SkinBtn.h"

#include <QEnterEvent>
#include <QPainter>

#include "ledgerhub/ui/SongFont.h"

namespace ledgerhub::ui {

CSkinBtn::CSkinBtn(QWidget* parent)
    : QAbstractButton(parent), m_textColour(Qt::black), m_overColour(Qt::black) {
    setFont(SongFont(12, 400));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CSkinBtn::SetImage(const QString& normal, const QString& over, const QString& down,
                        const QString& disabled) {
    m_normal.load(normal);
    m_over.load(over);
    m_down.load(down);
    m_disabled.load(disabled);
    // The constructor's hand cursor suits a link, so it gives way to the arrow once a normal
    // picture has loaded.
    if (!m_normal.isNull()) setCursor(Qt::ArrowCursor);
    update();
}

void CSkinBtn::SetColor(QColor normal, QColor over) {
    m_textColour = normal;
    m_overColour = over;
    update();
}

void CSkinBtn::SetTextHeight(int pixels) {
    QFont font = this->font();
    font.setPixelSize(pixels);
    setFont(font);
}

void CSkinBtn::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CSkinBtn::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CSkinBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Disabled wins over pressed, and pressed over hovered.
    const QPixmap& picture = !isEnabled() ? m_disabled
                             : isDown()   ? m_down
                             : m_hovered  ? m_over
                                          : m_normal;
    if (!picture.isNull()) {
        painter.drawPixmap(rect(), picture);
        return;
    }
    // A look without a picture of its own borrows the normal one; the text is drawn only when that
    // is missing too.
    if (!m_normal.isNull()) {
        painter.drawPixmap(rect(), m_normal);
        return;
    }
    // A link: underlined while the pointer is over it.
    QFont font = this->font();
    font.setUnderline(m_hovered);
    painter.setFont(font);
    painter.setPen(m_hovered ? m_overColour : m_textColour);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace ledgerhub::ui
