#pragma once
// The fixed messages that a ledgerhub server sends to its clients, in English, so that an
// operator who reads no Chinese learns what happened. The server's own text is always printed
// too; this only adds its meaning. No state.

#include <string>
#include <string_view>

namespace ledgerhub::ctl {

// The English meaning of a message of CMD_BACKUP_REPLY; empty for a text that is not one of
// the fixed messages.
std::string TranslateBackupMessage(std::u16string_view message);

}  // namespace ledgerhub::ctl
