/*
 * Hosts the panel for the tests: the window passes itself in as host and message box, answers with
 * preset values and counts the calls made to it.
 */
#include "PanelWindow.h"

#include "UiTestSupport.h"
#include "ledgerhub/ui/PanelLayout.h"

namespace ledgerhub::test {

CPanelWindow::CPanelWindow() : QWidget(nullptr, Qt::FramelessWindowHint), m_server(m_clock) {
    m_panel = std::make_unique<ui::CMonitorPanel>(
        *this, *this, TestProgramFolder() + QString::fromUtf8(ui::PANEL_SKIN_FOLDER) + u'/');
    // The list is given a reference to the panel, so the panel must exist first; the members'
    // order in the class also destroys the list first.
    m_online =
        std::make_unique<net::COnlineClients>(m_clock, *m_panel, *this, m_server, m_operationLog);
    resize(ui::PANEL_WIDTH, ui::PANEL_HEIGHT);
}

CPanelWindow::~CPanelWindow() = default;

void CPanelWindow::AddClients(int count) {
    // Numbers go on from the current size: with two clients present, the next is PC3 with id 3.
    const int first = static_cast<int>(m_online->Clients().size()) + 1;
    for (int i = first; i < first + count; ++i) {
        const std::u16string number = QString::number(i).toStdU16String();
        m_online->AddClient(u"op" + number, u"收银", u"PC" + number, 0,
                            static_cast<net::ClientId>(i));
    }
}

const std::vector<net::OnlineClient>& CPanelWindow::Clients() const { return m_online->Clients(); }

bool CPanelWindow::KickClient(int row) { return m_online->KickClient(row); }

void CPanelWindow::RefreshServerInfo() { ++m_refreshCount; }

int CPanelWindow::ShowMessageBox(std::u16string_view, std::u16string_view, unsigned, unsigned) {
    ++m_questions;
    return m_answer;
}

}  // namespace ledgerhub::test
