/*
 * Drives the monitor panel with synthetic mouse and wheel events and checks both its reported
 * state and the pixels it paints. The fixture hosts the panel in a CPanelWindow with a real list
 * of online clients, whose counters and preset answer stand in for tray, server lookup and message
 * box. Tests usually log clients in, move the pointer, then grab the window and look for skin
 * pictures at fixed places. Positions are in window pixels: rows start at y 186 and are 37 high,
 * so the expected places of row n lie 37 * n lower.
 */
#include "ledgerhub/ui/MonitorPanel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

#include "PanelWindow.h"
#include "UiTestSupport.h"
#include "ledgerhub/ui/PanelLayout.h"

namespace ledgerhub::ui {
namespace {

using test::PictureDrawnAt;

QColor ToColor(PanelRgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }
// Passes width and height and not the right and bottom edges, since QRect counts its last column
// and row as inside: {579, 189, 620, 211} becomes 41 by 22.
QRect ToQRect(PanelRect rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }

class MonitorPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureApplication();
        // The test loads its own copy of the skin, in the order of the PANEL_IMAGE_ indexes, so a
        // picture can be looked up by the same index the panel uses.
        for (int i = 0; i < PANEL_IMAGE_COUNT; ++i) {
            m_images[i].load(test::TestProgramFolder() + PANEL_SKIN_FOLDER + u'/' +
                             PANEL_IMAGE_FILES[i]);
            ASSERT_FALSE(m_images[i].isNull()) << PANEL_IMAGE_FILES[i];
        }
        m_window = std::make_unique<test::CPanelWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QImage Shot() { return m_window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Points are relative to the window, so after a drag the same point means another place on the
    // screen.
    void Move(QPoint point) { QTest::mouseMove(m_window.get(), point); }
    void Press(QPoint point) { QTest::mousePress(m_window.get(), Qt::LeftButton, {}, point); }
    void Release(QPoint point) { QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, point); }
    void Click(QPoint point) {
        Press(point);
        Release(point);
    }
    // Sends one wheel event straight to the window, at a fixed point and wherever the pointer was
    // moved last. A delta of -120 is one notch down. The result tells whether the event was
    // accepted, that is, used and not left to a parent.
    bool Wheel(int delta) {
        const QPoint at(300, 200);
        QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_window.get(), &event);
        return event.isAccepted();
    }
    CMonitorPanel& Panel() { return m_window->Panel(); }
    // The client name shown in the first column group of a visible row.
    bool RowShows(const QImage& shot, int row) {
        // The strip is compared with the bare background, so anything painted there counts, a
        // highlight included. Ask only about rows that are not hovered.
        const int top = PANEL_ROW_TEXT_TOP + PANEL_ROW_HEIGHT * row;
        return test::LookAtText(shot, m_images[PANEL_IMAGE_BACKGROUND], QRect(105, top, 115, 14))
                   .pixels > 0;
    }
    // The number of the client in the top row, counting from 1.
    int FirstVisible() { return Panel().ScrollPos() / PANEL_SCROLL_UNITS_PER_ROW + 1; }

    std::array<QImage, PANEL_IMAGE_COUNT> m_images;
    std::unique_ptr<test::CPanelWindow> m_window;
};

TEST_F(MonitorPanelTest, PaintsEveryPictureAndTextInItsPlace) {
    // The clients come first, so that the move finds a row to hover; without one there would be
    // neither highlight nor kick button to check.
    m_window->AddClients(3);
    Move(QPoint(300, 200));  // row 0 hovered, kick button normal
    const QImage shot = Shot();

    struct Picture {
        int image;
        int x;
        int y;
    };
    // Each button has three consecutive pictures, pressed, hot and normal; + 2 picks the normal
    // one. These four are also painted into the underlay further down.
    const Picture pictures[] = {
        {PANEL_IMAGE_CLOSE + 2, 599, 0},
        {PANEL_IMAGE_REDETECT + 2, 419, 36},
        {PANEL_IMAGE_COPY + 2, 419, 88},
        {PANEL_IMAGE_KICK + 2, 579, 189},
    };
    for (const Picture& picture : pictures) {
        EXPECT_TRUE(PictureDrawnAt(shot, m_images[picture.image], picture.x, picture.y))
            << PANEL_IMAGE_FILES[picture.image];
    }
    // Background where nothing lies over it; highlight under row 0 outside its texts and kick.
    EXPECT_EQ(shot.pixel(300, 443 - 3), m_images[PANEL_IMAGE_BACKGROUND].pixel(300, 443 - 3));
    // The highlight's top left corner is at (10, 186), so window pixel (14, 210) is its pixel (4,
    // 24). The mask drops alpha, which the skin file may hold differently from the RGB32 shot.
    EXPECT_EQ(shot.pixel(14, 210) & 0xFFFFFF,
              m_images[PANEL_IMAGE_SELECTED].pixel(4, 210 - 186) & 0xFFFFFF);
    // The thumb at the top of the track.
    EXPECT_EQ(shot.pixel(634, 180) & 0xFFFFFF, m_images[PANEL_IMAGE_THUMB].pixel(4, 34) & 0xFFFFFF);

    // What lies under the texts: the background with the pictures of this state.
    QImage underlay = m_images[PANEL_IMAGE_BACKGROUND].convertToFormat(QImage::Format_RGB32);
    {
        QPainter painter(&underlay);
        for (const Picture& picture : pictures) {
            painter.drawImage(picture.x, picture.y, m_images[picture.image]);
        }
    }
    struct Text {
        const char* what;
        PanelRect rect;
        PanelRgb colour;
    };
    // The row texts are taken from row 2, whose top is 74 below that of row 0. Row 0 is
    // highlighted and the underlay lacks the highlight, so there the highlight itself would count
    // as text.
    const Text texts[] = {
        {"title", PANEL_TITLE_RECT, PANEL_TITLE_RGB},
        {"address label", PANEL_IP_LABEL_RECT, PANEL_TEXT_RGB},
        {"name label", PANEL_NAME_LABEL_RECT, PANEL_TEXT_RGB},
        {"re-detect caption", PANEL_REDETECT_CAPTION_RECT, PANEL_CAPTION_RGB},
        {"copy caption", PANEL_COPY_CAPTION_RECT, PANEL_TEXT_RGB},
        {"address", PANEL_IP_RECT, PANEL_TEXT_RGB},
        {"name", {80, 115, 500, 137}, PANEL_TEXT_RGB},
        {"operator title", PANEL_COLUMN_TITLE_RECTS[0], PANEL_TEXT_RGB},
        {"update time title", PANEL_COLUMN_TITLE_RECTS[4], PANEL_TEXT_RGB},
        {"row 2 operator", {20, 266, 65, 303}, PANEL_TEXT_RGB},
        {"row 2 update time", {465, 266, 585, 303}, PANEL_TEXT_RGB},
        {"kick caption", {579, 189, 620, 211}, PANEL_CAPTION_RGB},
    };
    for (const Text& text : texts) {
        const test::TextLook look = test::LookAtText(shot, underlay, ToQRect(text.rect));
        // Ten differing pixels are asked for, so that a few stray ones do not pass as a text.
        EXPECT_GE(look.pixels, 10) << text.what;
        // Anti-aliasing blends the edges; the strongest pixel is the text's own colour.
        const QColor colour = ToColor(text.colour);
        EXPECT_NEAR(look.strongest.red(), colour.red(), 24) << text.what;
        EXPECT_NEAR(look.strongest.green(), colour.green(), 24) << text.what;
        EXPECT_NEAR(look.strongest.blue(), colour.blue(), 24) << text.what;
    }
    // The kick caption is centred both ways on its button.
    const QRect caption = test::LookAtText(shot, underlay, QRect(579, 189, 41, 22)).bounds;
    // The button is 41 by 22 at (579, 189), which puts its centre at (599, 199) in QRect's integer
    // arithmetic.
    EXPECT_NEAR(caption.center().x(), 599, 2);
    EXPECT_NEAR(caption.center().y(), 199, 2);
    // Below the third client nothing is drawn.
    EXPECT_FALSE(RowShows(shot, 3));
}

TEST_F(MonitorPanelTest, ButtonsFollowTheirStateTables) {
    struct Case {
        const char* name;
        QPoint inside;
        int firstImage;
        int x;
        int y;
        // A pointer to the panel's state getter, so that one loop can ask whichever button the
        // case is about.
        ButtonState (CMonitorPanel::*state)() const;
    };
    const Case cases[] = {
        {"close", {620, 12}, PANEL_IMAGE_CLOSE, 599, 0, &CMonitorPanel::CloseState},
        {"re-detect", {455, 48}, PANEL_IMAGE_REDETECT, 419, 36, &CMonitorPanel::RedetectState},
        {"copy", {455, 100}, PANEL_IMAGE_COPY, 419, 88, &CMonitorPanel::CopyState},
    };
    const QPoint away(300, 60);
    // The offset is 0 for pressed, 1 for hot and 2 for normal. Each call takes a new shot, so it
    // sees the state of that moment.
    const auto looks = [&](const Case& c, int offset) {
        return PictureDrawnAt(Shot(), m_images[c.firstImage + offset], c.x, c.y);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // The window is shared by the three cases, so the counters are compared with their values
        // at the start of the case.
        const int hides = m_window->m_hideCount;
        const int refreshes = m_window->m_refreshCount;

        Move(c.inside);
        EXPECT_EQ((Panel().*c.state)(), ButtonState::Hot);
        EXPECT_TRUE(looks(c, 1));
        Move(away);
        EXPECT_EQ((Panel().*c.state)(), ButtonState::Normal);
        EXPECT_TRUE(looks(c, 2));

        Move(c.inside);
        Press(c.inside);
        EXPECT_EQ((Panel().*c.state)(), ButtonState::Pressed);
        EXPECT_TRUE(looks(c, 0));
        // Only re-detect acts on the press.
        EXPECT_EQ(m_window->m_refreshCount - refreshes, c.firstImage == PANEL_IMAGE_REDETECT);
        Release(c.inside);
        // The bool on the right is promoted to 0 or 1, so this asks for exactly one hide from the
        // close button and none from the others. The host only counts the hide and stays visible,
        // which lets the loop go on.
        EXPECT_EQ(m_window->m_hideCount - hides, c.firstImage == PANEL_IMAGE_CLOSE);
        EXPECT_EQ(QGuiApplication::clipboard()->text() != QStringLiteral("before"),
                  c.firstImage == PANEL_IMAGE_COPY);
        // Close hides the window and keeps its pressed look; the others are Normal again.
        EXPECT_EQ((Panel().*c.state)(),
                  c.firstImage == PANEL_IMAGE_CLOSE ? ButtonState::Pressed : ButtonState::Normal);
        // Takes the pointer off the button, so that the next case starts with nothing hovered.
        Move(away);
    }
}

TEST_F(MonitorPanelTest, PressThenMoveDragsTheWindowAndButtonsDoNotActOnTheRelease) {
    struct Case {
        const char* name;
        QPoint button;
        int refreshes;
    };
    // Re-detect has acted on the press already; copy would act on the release.
    const Case cases[] = {{"re-detect", {455, 48}, 1}, {"copy", {455, 100}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_window->m_refreshCount = 0;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Read anew in each case, because the case before has left the window 30 to the right and
        // 20 down.
        const QPoint start = m_window->pos();
        Move(c.button);
        Press(c.button);
        // This point is still relative to the unmoved window. Once the window has followed by (30,
        // 20), the pointer is over the button again, so only the drag can explain that the release
        // does nothing.
        Move(c.button + QPoint(30, 20));
        EXPECT_EQ(m_window->pos(), start + QPoint(30, 20));
        // The pointer has stayed over the same point of the screen; the window moved under it.
        Release(c.button);
        EXPECT_EQ(m_window->pos(), start + QPoint(30, 20));
        EXPECT_EQ(m_window->m_refreshCount, c.refreshes);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // Leaves the button before the next case presses another one.
        Move(QPoint(300, 60));
    }
}

TEST_F(MonitorPanelTest, CopiesTheServerAddressAndName) {
    Move(QPoint(455, 100));
    Click(QPoint(455, 100));
    // The expected text is made of the default server address and name that CPanelWindow holds.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("服务器IP:192.168.1.10,服务器名称:SERVER1"));
}

TEST_F(MonitorPanelTest, HoveringTheColumnTitlesHighlightsTheFirstVisibleRow) {
    m_window->AddClients(2);
    // y 160 lies above the first row, which starts at 186, yet row 0 has to light up.
    Move(QPoint(300, 160));
    EXPECT_EQ(Panel().HoverRow(), 0);
    EXPECT_TRUE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_SELECTED], 10, 186));
    // Leaving the rows for the scroll bar keeps the highlight.
    Move(QPoint(634, 300));
    EXPECT_EQ(Panel().HoverRow(), 0);
    EXPECT_TRUE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_SELECTED], 10, 186));
}

TEST_F(MonitorPanelTest, KickAsksAndActsOnlyWhenConfirmed) {
    m_window->AddClients(3);
    // y 237 lies in row 1, which spans 223 to 259.
    const QPoint kick(600, 200 + PANEL_ROW_HEIGHT);  // row 1's kick button
    Move(kick);
    EXPECT_EQ(Panel().HoverRow(), 1);
    EXPECT_EQ(Panel().KickState(), ButtonState::Hot);
    EXPECT_TRUE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_KICK + 1], 579, 189 + 37));

    // Stands for a refusal: a value that differs from the OK result must leave the list alone.
    m_window->m_answer = platform::kMessageBoxResultOk + 1;
    Press(kick);
    EXPECT_EQ(Panel().KickState(), ButtonState::Pressed);
    EXPECT_TRUE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_KICK], 579, 189 + 37));
    Release(kick);
    EXPECT_EQ(m_window->m_questions, 1);
    EXPECT_EQ(m_window->Clients().size(), 3u);
    // After a refusal the pointer still rests on the button, so row and button must look hovered
    // as before, and the next click needs no move.
    EXPECT_EQ(Panel().HoverRow(), 1);
    EXPECT_EQ(Panel().KickState(), ButtonState::Hot);

    m_window->m_answer = platform::kMessageBoxResultOk;
    Click(kick);
    EXPECT_EQ(m_window->m_questions, 2);
    ASSERT_EQ(m_window->Clients().size(), 2u);
    // Removing PC2 moves PC3 up to index 1, and the ban must name the client that was kicked, not
    // the one now in its place.
    EXPECT_EQ(m_window->Clients()[1].clientName, u"PC3");
    ASSERT_EQ(m_window->Online().Bans().size(), 1u);
    EXPECT_EQ(m_window->Online().Bans()[0].clientName, u"PC2");
    // The pointer has not moved, but the row under it now belongs to another client. The hover is
    // dropped, so a second click cannot kick that one unawares.
    EXPECT_EQ(Panel().HoverRow(), -1);
    EXPECT_EQ(Panel().KickState(), ButtonState::Normal);
    EXPECT_FALSE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_SELECTED], 10, 186 + 37));
}

TEST_F(MonitorPanelTest, KickAfterScrollingTakesTheVisibleRowsClient) {
    m_window->AddClients(10);
    Move(QPoint(300, 200));
    Wheel(-120);
    Wheel(-120);
    ASSERT_EQ(Panel().ScrollPos(), 20);
    const QPoint kick(600, 200 + 2 * PANEL_ROW_HEIGHT);
    Move(kick);
    Click(kick);
    ASSERT_EQ(m_window->Online().Bans().size(), 1u);
    // Position 20 is two rows down, so row 0 shows PC3 and row 2 shows PC5. Without the scroll
    // offset the ban would name PC3.
    EXPECT_EQ(m_window->Online().Bans()[0].clientName, u"PC5");
}

TEST_F(MonitorPanelTest, WheelScrollsWithinTheListLimit) {
    struct Case {
        int clients;
        int notchesDown;
        int scrollPos;
    };
    // Seven fit: the wheel leaves them; eight: one notch shows clients 2 to 8 and no further.
    const Case cases[] = {{0, 1, 0}, {5, 2, 0}, {8, 1, 10}, {8, 2, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clients);
        // Each case gets a fresh window, so neither clients nor scroll position carry over from
        // the one before.
        m_window = std::make_unique<test::CPanelWindow>();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->AddClients(c.clients);
        // A fresh window under an unmoved pointer hears nothing: move away and back.
        Move(QPoint(300, 60));
        Move(QPoint(300, 200));
        // The wheel is accepted whenever there are clients, even if nothing can scroll, as with
        // five; with an empty list it is passed on.
        for (int i = 0; i < c.notchesDown; ++i) EXPECT_EQ(Wheel(-120), c.clients > 0);
        // The limit is ten units for each client beyond seven: (8 - 7) * 10 = 10, so a second
        // notch changes nothing.
        EXPECT_EQ(Panel().ScrollPos(), c.scrollPos);
        EXPECT_EQ(Panel().ThumbPos(), c.scrollPos);
        EXPECT_EQ(Panel().HoverRow(), c.clients > 0 ? 0 : -1);
    }
    // Eight clients scrolled by one row: the seventh visible row is client 8, nothing after.
    const QImage shot = Shot();
    EXPECT_TRUE(RowShows(shot, 6));
    Wheel(120);
    EXPECT_EQ(Panel().ScrollPos(), 0);
}

TEST_F(MonitorPanelTest, ThirtyClientsDragStopsAt224WheelReaches230) {
    m_window->AddClients(30);
    // Drag the thumb far below the track.
    Move(QPoint(634, 180));
    Press(QPoint(634, 180));
    Move(QPoint(634, 430));
    // The pointer has gone 430 - 180 = 250 pixels down, further than the thumb may travel, so the
    // thumb stops at its limit.
    EXPECT_EQ(Panel().ThumbPos(), PANEL_THUMB_TRAVEL);
    EXPECT_EQ(Panel().ScrollPos(), 0);  // the rows wait for the release
    Release(QPoint(634, 700));
    // A drag ends at the thumb's travel, 224, short of the list's own limit of (30 - 7) * 10 =
    // 230. Only the wheel gets to the last client.
    EXPECT_EQ(Panel().ScrollPos(), 224);
    EXPECT_EQ(FirstVisible(), 23);

    Move(QPoint(300, 200));
    EXPECT_TRUE(Wheel(-120));
    EXPECT_TRUE(Wheel(-120));
    // A full notch from 224 would give 234; the list limit holds it at 230, and the second notch
    // leaves it there.
    EXPECT_EQ(Panel().ScrollPos(), 230);
    EXPECT_EQ(Panel().ThumbPos(), 230);
    EXPECT_EQ(FirstVisible(), 24);
    // The thumb is drawn from 376 down to 446, past the window's bottom edge.
    const QImage shot = Shot();
    const QImage& thumb = m_images[PANEL_IMAGE_THUMB];
    EXPECT_EQ(shot.pixel(634, 376 + 35) & 0xFFFFFF, thumb.pixel(4, 35) & 0xFFFFFF);
    // Row 370 lies just above the thumb's top at 146 + 230 = 376, so the thumb's colour must not
    // show there.
    EXPECT_NE(shot.pixel(634, 370) & 0xFFFFFF, thumb.pixel(4, 35) & 0xFFFFFF);
    EXPECT_TRUE(RowShows(shot, 6));  // client 30
}

TEST_F(MonitorPanelTest, RemovedHoveredClientLeavesNoHighlight) {
    m_window->AddClients(3);
    Move(QPoint(300, 200 + 2 * PANEL_ROW_HEIGHT));
    ASSERT_EQ(Panel().HoverRow(), 2);
    // AddClients uses the client's number as its id, so this removes PC3, the hovered one, without
    // the panel getting a mouse event.
    m_window->Online().RemoveClientById(3);
    const QImage shot = Shot();
    // The next paint must already leave out highlight and kick button, though the pointer still
    // rests where row 2 was.
    EXPECT_FALSE(PictureDrawnAt(shot, m_images[PANEL_IMAGE_SELECTED], 10, 186 + 74));
    EXPECT_FALSE(PictureDrawnAt(shot, m_images[PANEL_IMAGE_KICK + 2], 579, 189 + 74));
    Move(QPoint(300, 200 + PANEL_ROW_HEIGHT));
    EXPECT_TRUE(PictureDrawnAt(Shot(), m_images[PANEL_IMAGE_SELECTED], 10, 186 + 37));
}

TEST_F(MonitorPanelTest, ClientNameCarriesTheInstanceUnlessZero) {
    m_window->Online().AddClient(u"op", u"收银", u"PC", 0, 1);
    m_window->Online().AddClient(u"op", u"收银", u"PC", 2, 2);
    const QImage shot = Shot();
    const QImage& background = m_images[PANEL_IMAGE_BACKGROUND];
    const QRect first = test::LookAtText(shot, background, QRect(105, 192, 115, 30)).bounds;
    const QRect second = test::LookAtText(shot, background, QRect(105, 229, 115, 30)).bounds;
    // The two names differ only in the instance suffix, so the second must be drawn clearly wider,
    // by more than eight pixels.
    EXPECT_GT(second.width(), first.width() + 8);
}

TEST_F(MonitorPanelTest, ARowWithCutTextsShowsThemWholeInATooltip) {
    const std::u16string longName = u"前台收银电脑一号机器长名称";
    m_window->Online().AddClient(u"op", u"收银", longName, 1, 1);
    m_window->Online().AddClient(u"op", u"收银", longName, 2, 2);
    // AddClients counts on from the list's size, so this one becomes PC3 with id 3 and does not
    // collide with the two ids above.
    m_window->AddClients(1);
    const QString name = QString::fromStdU16String(longName);

    Move(QPoint(300, 200));
    EXPECT_TRUE(m_window->toolTip().contains(name + QStringLiteral("_1")))
        << m_window->toolTip().toStdString();
    Move(QPoint(300, 200 + PANEL_ROW_HEIGHT));
    EXPECT_TRUE(m_window->toolTip().contains(name + QStringLiteral("_2")));
    // Short texts fit their columns: no tooltip, nor over an empty row.
    Move(QPoint(300, 200 + 2 * PANEL_ROW_HEIGHT));
    EXPECT_TRUE(m_window->toolTip().isEmpty());
    Move(QPoint(300, 200 + 1));
    // The move before this goes back to row 0, whose tooltip is set again; only then does an empty
    // tooltip here show that an empty row clears it.
    Move(QPoint(300, 200 + 5 * PANEL_ROW_HEIGHT));
    EXPECT_TRUE(m_window->toolTip().isEmpty());
}

}  // namespace
}  // namespace ledgerhub::ui
