#include "ledgerhub/skinkit/ShowMessageBox.h"

#include "tests/support/OffscreenApplication.h"

#include <gtest/gtest.h>

namespace ledgerhub::skinkit {
namespace {

TEST(ShowMessageBoxTest, HeadlessBoxIsWrittenToStandardErrorAndAnsweredOk) {
    test::EnsureOffscreenApplication();
    ASSERT_TRUE(IsHeadless());
    for (const unsigned buttons : {kMessageBoxButtonsOk, kMessageBoxButtonsOkCancel}) {
        testing::internal::CaptureStderr();
        const int result =
            ShowMessageBox(u"提示信息", u"第一行\n第二行", kMessageBoxStyleQuestion, buttons);
        const std::string written = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, kMessageBoxResultOk);
        EXPECT_EQ(written, "提示信息\n第一行\n第二行\n");
    }
}

}  // namespace
}  // namespace ledgerhub::skinkit
