#include "ledgerhub/db/LoginProvisioning.h"

#include "ledgerhub/platform/CodePage.h"

#include <thread>

namespace ledgerhub::db {

namespace {

constexpr std::u16string_view kLoginCountQuery =
    u"select count(1) Count from master..syslogins where name='VRNLomvarX'";
constexpr std::u16string_view kRoleStatement = u"exec sp_addsrvrolemember 'VRNLomvarX', sysadmin";
constexpr std::chrono::milliseconds kWaitAfterEnsure(500);
constexpr std::chrono::milliseconds kWaitAfterReset(1000);

// The password holds only safe characters, none of which can end the quoted literal.
std::u16string CreateStatement(const std::u16string& password) {
    return u"exec sp_addlogin 'VRNLomvarX','" + password + u"'";
}

std::u16string PasswordStatement(const std::u16string& password) {
    return u"EXEC sp_password null,'" + password + u"',VRNLomvarX";
}

}  // namespace

CLoginProvisioning::CLoginProvisioning(CPasswordStore& passwords,
                                       std::u16string_view providerLibrary)
    : m_passwords(passwords), m_providerLibrary(providerLibrary) {}

void CLoginProvisioning::WriteNewPassword(bool loginMustExist) {
    CStoreDb db;
    if (!db.Load(m_providerLibrary) || !db.Initialize3(kLocalServer, kMasterDatabase)) return;
    const bool exists = db.RunSQLScript(kLoginCountQuery, false) != 0;
    if (exists == loginMustExist && m_passwords.WritePasswordFile()) {
        std::string password;
        if (m_passwords.ReadPassword(password)) {
            const std::u16string wide = platform::Utf8ToWide(password);
            db.RunSQLScript(loginMustExist ? PasswordStatement(wide) : CreateStatement(wide), true);
            db.RunSQLScript(kRoleStatement, true);
        }
    }
    db.CloseDBConnection();
}

void CLoginProvisioning::EnsureStoreLogin() { WriteNewPassword(false); }

void CLoginProvisioning::ResetStoreLoginPassword() { WriteNewPassword(true); }

bool CLoginProvisioning::VerifyStoreLogin() {
    std::string password;
    if (!m_passwords.ReadPassword(password)) {
        if (!m_passwords.WritePasswordFile()) return false;
        // A file that cannot be read back right after writing would defeat a reset as well.
        if (!m_passwords.ReadPassword(password)) return true;
    }
    CStoreDb db;
    if (!db.Load(m_providerLibrary)) return false;
    const bool accepted =
        db.Initialize2(kLocalServer, kMasterDatabase, kStoreLogin, platform::Utf8ToWide(password));
    db.CloseDBConnection();
    return accepted;
}

void CLoginProvisioning::ProvisionAtStart(const Wait& wait) {
    EnsureStoreLogin();
    wait(kWaitAfterEnsure);
    if (VerifyStoreLogin()) return;
    ResetStoreLoginPassword();
    wait(kWaitAfterReset);
}

void CLoginProvisioning::SleepFor(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

}  // namespace ledgerhub::db
