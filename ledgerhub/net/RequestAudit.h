#pragma once
// Who did what: one line per backup, restore, delete, drill and schedule change, and per refused
// request, naming the device and client that asked (ClientWho), in the program log and the
// journal. Client texts are made visible. Safe to call from other threads, as CProgramLog is.

#include <string>
#include <string_view>

#include "ledgerhub/net/RootRequest.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::net {

// Who asked for a drill from the command line.
inline constexpr std::u16string_view kAskedByOperator = u"the operator's control socket";

class CRequestAudit {
public:
    explicit CRequestAudit(std::string programFolder);

    void Backup(std::u16string_view who, std::u16string_view store, std::u16string_view name);
    void Restore(std::u16string_view who, std::u16string_view store, std::u16string_view name);
    // A delete or a schedule change; the other root requests only read and are not recorded.
    void RootRequest(std::u16string_view who, const net::RootRequest& request);
    // name empty: the store's newest backup.
    void Drill(std::u16string_view who, std::u16string_view store, std::u16string_view name);
    // A warning: the device is not one that may restore, delete or change the schedule.
    void Refused(std::u16string_view who, std::uint16_t command);

    platform::CProgramLog& Log() { return m_log; }

private:
    void Asked(std::u16string_view what, std::u16string_view who);

    platform::CProgramLog m_log;
};

}  // namespace ledgerhub::net
