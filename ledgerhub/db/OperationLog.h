#pragma once
// The store's operation log: life events ("3300" started, "3301" exited, "3302" client kicked)
// recorded in the real store database through the data provider. Those who record events are
// handed an IOperationLog, so they can be tested without a database.

#include <string_view>

namespace ledgerhub::db {

inline constexpr std::u16string_view kOperationStarted = u"3300";
inline constexpr std::u16string_view kOperationExited = u"3301";
inline constexpr std::u16string_view kOperationKicked = u"3302";

class IOperationLog {
public:
    virtual ~IOperationLog() = default;
    // Failures are ignored: the event has happened anyway.
    virtual void LogOperation(std::u16string_view code) = 0;
};

// Writes through the provider. Safe to call from other threads: each call makes its own
// connection.
class CStoreOperationLog final : public IOperationLog {
public:
    void LogOperation(std::u16string_view code) override;
};

}  // namespace ledgerhub::db
