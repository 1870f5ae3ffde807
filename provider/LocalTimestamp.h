#pragma once
// The local time as the store tables keep it: "YYYY-MM-DD HH:MM:SS". Safe to call from any
// thread.

#include <string>

namespace ledgerhub::provider {

std::string LocalTimestamp();

}  // namespace ledgerhub::provider
