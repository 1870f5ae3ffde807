#pragma once
// A painted push button: pictures for its normal, hovered and pressed looks, or, without
// pictures, a text link in a normal and a hovered colour. User-interface thread only.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#include <string_view>

namespace ledgerhub::ui {

class CSkinBtn : public QAbstractButton {
public:
    explicit CSkinBtn(QWidget* parent);

    // Picture files for normal, hovered, pressed and disabled; one that does not load is left
    // out and the button falls back to its text.
    void SetImage(const QString& normal, const QString& over, const QString& down,
                  const QString& disabled);
    // Text colours: normal, and while the pointer is over the button.
    void SetColor(QColor normal, QColor over);
    void SetTextHeight(int pixels);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_over;
    QPixmap m_down;
    QPixmap m_disabled;
    QColor m_textColour;
    QColor m_overColour;
    bool m_hovered = false;
};

}  // namespace ledgerhub::ui
