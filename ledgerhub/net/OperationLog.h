#pragma once
// Records a life event ("3300" started, "3301" exited, "3302" client kicked) in the real store's
// operation log through the data provider. Failures are ignored: the event has happened anyway.
// Safe to call from other threads (each call makes its own connection).

#include <string_view>

namespace ledgerhub::net {

inline constexpr std::u16string_view kOperationStarted = u"3300";
inline constexpr std::u16string_view kOperationExited = u"3301";
inline constexpr std::u16string_view kOperationKicked = u"3302";

void LogOperation(std::u16string_view code);

}  // namespace ledgerhub::net
