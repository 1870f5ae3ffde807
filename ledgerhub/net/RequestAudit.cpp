/*
 * Turns a request into one readable line and writes it to m_log. Requests that are carried out
 * pass through Asked at Info priority, while Refused writes its own line as a warning. Store and
 * backup names go through Quoted, but the who text is inserted as it comes, so the caller must
 * already have made it visible.
 */
#include "ledgerhub/net/RequestAudit.h"

#include "ledgerhub/platform/VisibleText.h"

namespace ledgerhub::net {

namespace {

using platform::VisibleText;

// Pads with leading zeros to at least the given digits and never shortens: 5 with 2 digits gives
// "05", 123 stays "123". The digits are ASCII, so widening them char by char is enough.
std::u16string Number(unsigned value, std::size_t digits = 1) {
    std::string text = std::to_string(value);
    if (text.size() < digits) text.insert(0, digits - text.size(), '0');
    return std::u16string(text.begin(), text.end());
}

// The quotes show where a client's text starts and ends, even when it is empty.
std::u16string Quoted(std::u16string_view text) {
    std::u16string quoted(u"\"");
    quoted += VisibleText(text);
    return quoted += u'"';
}

std::u16string_view RequestName(std::uint16_t command) {
    switch (command) {
        case CMD_RESTORE:
            return u"restore";
        case CMD_DELETE_BACKUP:
            return u"backup delete";
        case CMD_SET_AUTOBACKUP:
            return u"schedule change";
        default:
            return u"request";
    }
}

}  // namespace

CRequestAudit::CRequestAudit(std::string programFolder) : m_log(std::move(programFolder)) {}

void CRequestAudit::Asked(std::u16string_view what, std::u16string_view who) {
    m_log.WriteEvent(std::u16string(what) + u", asked by " + std::u16string(who),
                     platform::LogPriority::Info);
}

void CRequestAudit::Backup(std::u16string_view who, std::u16string_view store,
                           std::u16string_view name) {
    Asked(u"backup of " + Quoted(store) + u" as " + Quoted(name), who);
}

void CRequestAudit::Restore(std::u16string_view who, std::u16string_view store,
                            std::u16string_view name) {
    Asked(u"restore of " + Quoted(store) + u" from backup " + Quoted(name), who);
}

// Any other command falls through both branches and leaves no line.
void CRequestAudit::RootRequest(std::u16string_view who, const net::RootRequest& request) {
    if (request.command == CMD_DELETE_BACKUP) {
        Asked(u"delete of backup " + Quoted(request.name) + u" of " + Quoted(request.store), who);
    } else if (request.command == CMD_SET_AUTOBACKUP) {
        // The order is enabled, interval, hour, minute: 1, 3, 4, 5 reads "enabled 1, every 3 days
        // at 04:05". The values are logged as received, without a range check.
        const auto& values = request.schedule;
        Asked(u"schedule set to enabled " + Number(values[0]) + u", every " + Number(values[1]) +
                  u" days at " + Number(values[2], 2) + u":" + Number(values[3], 2),
              who);
    }
}

void CRequestAudit::Drill(std::u16string_view who, std::u16string_view store,
                          std::u16string_view name) {
    // Both branches must yield a std::u16string, hence the explicit conversion of the literal.
    Asked(u"drill of " + Quoted(store) + u" with " +
              (name.empty() ? std::u16string(u"its newest backup") : u"backup " + Quoted(name)),
          who);
}

void CRequestAudit::Refused(std::u16string_view who, std::uint16_t command) {
    m_log.WriteEvent(std::u16string(RequestName(command)) + u" refused to " + std::u16string(who) +
                         u": not a device that AllowedClients admits",
                     platform::LogPriority::Warning);
}

}  // namespace ledgerhub::net
