#pragma once
// The clients' SQL login VRNLomvarX: at every start the console makes sure it exists, holds the
// server role sysadmin and accepts the password that the password file yields, giving it a new
// password (and a new file) when it does not. Called on the console's thread during start-up,
// before clients can connect, so no client fetches the file while it is being replaced. A step
// that fails is written to the program log beside the password file, never the password.

#include "ledgerhub/db/PasswordStore.h"
#include "ledgerhub/db/StoreDb.h"
#include "ledgerhub/platform/ProgramLog.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace ledgerhub::db {

inline constexpr std::u16string_view kStoreLogin = u"VRNLomvarX";

class CLoginProvisioning {
public:
    using Wait = std::function<void(std::chrono::milliseconds)>;

    explicit CLoginProvisioning(CPasswordStore& passwords,
                                std::u16string_view providerLibrary = kProviderLibrary);

    // Creates the login with a new password file when it does not exist.
    void EnsureStoreLogin();
    // True when the login accepts the stored password; writes a new file first when the stored
    // one yields no password.
    bool VerifyStoreLogin();
    // Gives an existing login the password of a new password file.
    void ResetStoreLoginPassword();

    // The start-up order: Ensure, wait 500 ms, Verify and, only when that fails, Reset and wait
    // 1000 ms, giving the server time to take the new password.
    void ProvisionAtStart(const Wait& wait = SleepFor);

    static void SleepFor(std::chrono::milliseconds duration);

private:
    // Ensure (loginMustExist false) and Reset (true) differ only in when they act and the
    // statement that sets the password.
    void WriteNewPassword(bool loginMustExist);
    void SetNewPassword(CStoreDb& db, bool loginExists);
    // "<step>失败"; the step names no password.
    void LogFailure(std::u16string_view step);

    CPasswordStore& m_passwords;
    std::u16string m_providerLibrary;
    platform::CProgramLog m_log;
};

}  // namespace ledgerhub::db
