/*
 * Keeps the SQL login and the password file in step through the data provider. Both writing paths
 * run through WriteNewPassword and SetNewPassword: the file is replaced first, the password is
 * read back from it, and only then is the login given that password. VerifyStoreLogin tries the
 * outcome by connecting as the login itself, and ProvisionAtStart resets when the answer is false.
 * Failures go to the program log; apart from Verify's result, the caller learns nothing of them.
 */
#include "ledgerhub/db/LoginProvisioning.h"

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"

#include <initializer_list>
#include <thread>

namespace ledgerhub::db {

namespace {

constexpr std::u16string_view kLoginCountQuery =
    u"select count(1) Count from master..syslogins where name='VRNLomvarX'";
constexpr std::u16string_view kRoleStatement = u"exec sp_addsrvrolemember 'VRNLomvarX', sysadmin";
constexpr std::chrono::milliseconds kWaitAfterEnsure(500);
constexpr std::chrono::milliseconds kWaitAfterReset(1000);
constexpr int kLogLevel = 1;
// Stands for the password in a logged statement.
constexpr std::u16string_view kHiddenPassword = u"********";

// The password holds only safe characters, none of which can end the quoted literal.
std::u16string CreateStatement(std::u16string_view password) {
    return u"exec sp_addlogin 'VRNLomvarX','" + std::u16string(password) + u"'";
}

std::u16string PasswordStatement(std::u16string_view password) {
    // sp_password takes the old password, the new one and the login, in that order; null for the
    // old one lets a sysadmin connection set a new password without knowing it.
    return u"EXEC sp_password null,'" + std::u16string(password) + u"',VRNLomvarX";
}

std::u16string Call(std::u16string_view function, std::u16string_view arguments) {
    return std::u16string(function) + u"(" + std::u16string(arguments) + u")";
}

std::u16string Joined(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (const std::u16string_view part : parts) {
        // The comma goes in only once there is text, so the parts "a" and "b" give "a,b".
        if (!text.empty()) text += u',';
        text += part;
    }
    return text;
}

}  // namespace

CLoginProvisioning::CLoginProvisioning(CPasswordStore& passwords,
                                       std::u16string_view providerLibrary)
    : m_passwords(passwords),
      m_providerLibrary(providerLibrary),
      // The password file lies in the program folder, which holds the log too.
      m_log(platform::FolderOf(passwords.FilePath()) + "/") {}

void CLoginProvisioning::LogFailure(std::u16string_view step) {
    m_log.WriteLog(std::u16string(step) + u"失败", kLogLevel, true);
}

void CLoginProvisioning::WriteNewPassword(bool loginMustExist) {
    CStoreDb db;
    if (!db.Load(m_providerLibrary)) return LogFailure(Call(u"Load", m_providerLibrary));
    if (!db.Initialize3(kLocalServer, kMasterDatabase)) {
        return LogFailure(Call(u"Initialize3", Joined({kLocalServer, kMasterDatabase})));
    }
    const bool exists = db.RunSQLScript(kLoginCountQuery, false) != 0;
    // Ensure acts on a count of 0 and Reset on a count of 1; in the two other cases nothing is
    // written and nothing is logged.
    if (exists == loginMustExist) SetNewPassword(db, loginMustExist);
    db.CloseDBConnection();
}

// A statement that fails leaves clients with a password the login does not take: the log is
// where the operator finds why.
void CLoginProvisioning::SetNewPassword(CStoreDb& db, bool loginExists) {
    const std::u16string file = platform::Utf8ToWide(m_passwords.FilePath());
    // The file comes before the login: when it cannot be written, the login keeps the password it
    // had.
    if (!m_passwords.WritePasswordFile()) return LogFailure(Call(u"WritePasswordFile", file));
    std::string password;
    // Read back from the file rather than kept from the write, so the login gets exactly what
    // clients derive from the same bytes.
    if (!m_passwords.ReadPassword(password)) return LogFailure(Call(u"ReadPassword", file));
    const auto statement = loginExists ? PasswordStatement : CreateStatement;
    if (db.RunSQLScript(statement(platform::Utf8ToWide(password)), true) < 0) {
        // No return here: the role statement below still runs, which matters for a login that
        // exists already.
        LogFailure(statement(kHiddenPassword));
    }
    if (db.RunSQLScript(kRoleStatement, true) < 0) LogFailure(kRoleStatement);
}

void CLoginProvisioning::EnsureStoreLogin() { WriteNewPassword(false); }

void CLoginProvisioning::ResetStoreLoginPassword() { WriteNewPassword(true); }

bool CLoginProvisioning::VerifyStoreLogin() {
    const std::u16string file = platform::Utf8ToWide(m_passwords.FilePath());
    std::string password;
    if (!m_passwords.ReadPassword(password)) {
        LogFailure(Call(u"ReadPassword", file));
        // After a rewrite, a login that still holds an earlier password is refused below; the
        // false answer then leads ProvisionAtStart to a reset, which writes the file once more.
        if (!m_passwords.WritePasswordFile()) {
            LogFailure(Call(u"WritePasswordFile", file));
            return false;
        }
        // A file that cannot be read back right after writing would defeat a reset as well.
        if (!m_passwords.ReadPassword(password)) {
            LogFailure(Call(u"ReadPassword", file));
            return true;
        }
    }
    CStoreDb db;
    if (!db.Load(m_providerLibrary)) {
        LogFailure(Call(u"Load", m_providerLibrary));
        return false;
    }
    // Connects with the login's own name and password, where WriteNewPassword passes neither.
    const bool accepted =
        db.Initialize2(kLocalServer, kMasterDatabase, kStoreLogin, platform::Utf8ToWide(password));
    if (!accepted) {
        LogFailure(Call(u"Initialize2", Joined({kLocalServer, kMasterDatabase, kStoreLogin})));
    }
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
