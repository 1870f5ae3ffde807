/*
 * Checks message boxes in two ways. ShowMessageBox is called without a display, where its text
 * goes to standard error and the answer is OK. MakeMessageBox only builds a box, so its buttons,
 * labels and icon can be read without showing it.
 */
#include "ledgerhub/skinkit/ShowMessageBox.h"

#include "tests/support/OffscreenApplication.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>

namespace ledgerhub::skinkit {
namespace {

TEST(ShowMessageBoxTest, HeadlessBoxIsWrittenToStandardErrorAndAnsweredOk) {
    test::EnsureOffscreenApplication();
    ASSERT_TRUE(IsHeadless());
    for (const unsigned buttons :
         {platform::kMessageBoxButtonsOk, platform::kMessageBoxButtonsOkCancel}) {
        // Capturing starts anew in each pass, so the comparison sees the text of one box only.
        testing::internal::CaptureStderr();
        const int result = ShowMessageBox(u"提示信息", u"第一行\n第二行",
                                          platform::kMessageBoxStyleQuestion, buttons);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, platform::kMessageBoxResultOk);
        // The title and the text each end with a line break and the break inside the text is kept,
        // which gives three lines.
        EXPECT_EQ(written, "提示信息\n第一行\n第二行\n");
    }
}

TEST(ShowMessageBoxTest, ButtonsSpeakTheProductsLanguage) {
    test::EnsureOffscreenApplication();
    const auto okOnly = MakeMessageBox(u"提示信息", u"文字", platform::kMessageBoxStyleInformation,
                                       platform::kMessageBoxButtonsOk);
    // A wrong number of buttons ends the test before the labels are looked up.
    ASSERT_EQ(okOnly->buttons().size(), 1);
    EXPECT_EQ(okOnly->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));

    const auto question = MakeMessageBox(u"确认踢出", u"文字", platform::kMessageBoxStyleQuestion,
                                         platform::kMessageBoxButtonsOkCancel);
    ASSERT_EQ(question->buttons().size(), 2);
    EXPECT_EQ(question->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(question->button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(question->icon(), QMessageBox::Question);
}

}  // namespace
}  // namespace ledgerhub::skinkit
