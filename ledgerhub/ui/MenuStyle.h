#pragma once
// The style of skinned menus: while the skin is enabled, menu items are measured and drawn by
// CMenuSkin, and the panel, frame and margins are left to the window's CMenuWindowSkin; anything
// else, and everything while the skin is off, goes to the application's style. User-interface
// thread only.

#include <QProxyStyle>

namespace ledgerhub::ui {

class CMenuSkin;

class CMenuStyle : public QProxyStyle {
public:
    explicit CMenuStyle(CMenuSkin& skin) : m_skin(skin) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override;

private:
    // Measuring keeps the widest item of the menu in the skin.
    CMenuSkin& m_skin;
};

}  // namespace ledgerhub::ui
