/*
 * Rebuilds a server from a mirror folder in a fixed order: settings, schedule, backup files,
 * databases. Run reads the mirror's snapshot and sends its settings to the console, whose answer
 * names the backup root and the owner for the files copied next. For each store it then tries the
 * copied backups from the newest down, drilling each before restoring it. Early failures end the
 * run with an exit code; once copying has begun, a failure in one store is remembered and the
 * other store still gets its turn.
 */
#include "ledgerhubctl/Recover.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/BackupRoot.h"
#include "ledgerhub/backup/MirrorRecovery.h"
#include "ledgerhub/backup/MirrorSnapshot.h"
#include "ledgerhub/control/ControlProtocol.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/LocalSocket.h"
#include "ledgerhub/platform/VisibleText.h"
#include "ledgerhubctl/ControlCommands.h"
#include "ledgerhubctl/StoreCommands.h"

namespace ledgerhub::ctl {

using platform::VisibleText;

namespace {

std::string Shown(std::u16string_view text) { return VisibleText(platform::WideToUtf8(text)); }

// Any name but the real store's is given the demo word, so only the two store names may be passed.
std::string_view StoreWord(std::u16string_view store) {
    return store == db::kRealStoreName ? control::kRealStoreWord : control::kDemoStoreWord;
}

// A record shorter than expected reads as empty fields, which the checks on the values then turn
// away.
std::string Field(const std::vector<std::string>& record, std::size_t index) {
    return index < record.size() ? record[index] : std::string();
}

// The whole text must be a number: "12" gives 12, while "", "12a", "-1" and a value too large for
// unsigned give nullopt.
std::optional<unsigned> Number(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void PrintNames(std::ostream& out, std::string_view store, std::string_view what,
                const std::vector<std::u16string>& names) {
    if (names.empty()) return;
    out << store << ": " << what << ":";
    for (const std::u16string& name : names) out << ' ' << Shown(name);
    out << '\n';
}

}  // namespace

CRecover::CRecover(const Options& options, std::ostream& out, std::ostream& errors)
    : m_options(options), m_out(out), m_errors(errors) {}

int CRecover::Run(const std::string& mirrorRoot) {
    std::error_code error;
    // Resolves links and relative parts, so the path recorded as a setting below does not depend
    // on the directory this command was started in. It fails when the path does not exist.
    const std::string mirror = std::filesystem::canonical(mirrorRoot, error).string();
    if (error || !platform::IsDirectory(mirror)) {
        m_errors << "ledgerhubctl: no mirror at " << VisibleText(mirrorRoot) << '\n';
        return kExitFailed;
    }
    // One store folder is enough, as a mirror may hold backups of a single store.
    if (!platform::IsDirectory(backup::StoreFolderPath(mirror, db::kRealStoreName)) &&
        !platform::IsDirectory(backup::StoreFolderPath(mirror, db::kDemoStoreName))) {
        m_errors << "ledgerhubctl: " << VisibleText(mirror)
                 << " holds no store folder: name the mirror root (BackUpMirror)\n";
        return kExitFailed;
    }
    const backup::MirrorSnapshot snapshot = backup::ReadMirrorSnapshot(mirror);

    // Settings first: the mirror keeps its name here, wherever the old server had it.
    std::string request(control::kCommandRecover);
    // Appends one name and value pair. Fields are parted by tabs, so each is escaped to keep a tab
    // inside a value from splitting it.
    const auto add = [&request](std::u16string_view name, std::u16string_view value) {
        request += '\t' + control::EscapeField(platform::WideToUtf8(name)) + '\t' +
                   control::EscapeField(platform::WideToUtf8(value));
    };
    add(backup::kBackupMirrorValue, backup::FromPath(mirror));
    for (const auto& [name, value] : snapshot.settings) {
        // The mirror's name was added above with its present path; the old server's value would
        // name it a second time.
        if (name != backup::kBackupMirrorValue) add(name, value);
    }
    CControlCommands console(m_options, m_out, m_errors);
    const auto records = console.Ask(request);
    // Ask leaves the reason in Code, which becomes this command's exit code.
    if (!records) return console.Code();
    std::string root;
    std::optional<platform::FileOwner> owner;
    // Records are told apart by their first field and may come in any order; those with other keys
    // are passed over.
    for (const auto& record : *records) {
        const std::string key = Field(record, 0);
        if (key == "root") root = Field(record, 1);
        if (key == "owner") {
            const auto user = Number(Field(record, 1));
            const auto group = Number(Field(record, 2));
            // Only root gives files away; the console's own user makes them its own.
            if (user && group && platform::OwnUserId() == 0) owner = {*user, *group};
        }
        if (key == "setting")
            m_out << "setting " << VisibleText(Field(record, 1)) << ": " << Field(record, 2) << " ("
                  << VisibleText(Field(record, 3)) << ")\n";
    }
    // Copying needs an absolute path: a relative one would be taken from this command's directory,
    // not the console's.
    if (root.empty() || root.front() != '/') {
        m_errors << "ledgerhubctl: the console has no backup root (BackUpFolder) recorded\n";
        return kExitFailed;
    }

    CStoreCommands store(m_options, m_out, m_errors);
    if (snapshot.schedule) {
        const auto current = store.CurrentSchedule();
        if (!current) return kExitNoAnswer;
        // A schedule already set on this server wins over the mirror's; only an unset one is
        // filled in.
        if (current->enabled == net::kAutoBackupUnset) {
            const ScheduleValues values{snapshot.schedule->enabled, snapshot.schedule->intervalDays,
                                        snapshot.schedule->hour, snapshot.schedule->minute};
            if (store.SetSchedule(values) != kExitOk) return kExitFailed;
        } else {
            m_out << "schedule: kept the one set here: " << ScheduleText(*current) << '\n';
        }
    } else {
        m_out << "schedule: the mirror keeps none\n";
    }

    int code = kExitOk;
    // The files must lie in the backup root before the loop below, which lists that folder and has
    // the console drill and restore by name.
    for (const backup::StoreCopyBack& copied : backup::CopyBackFromMirror(mirror, root, owner)) {
        const std::string_view word = StoreWord(copied.store);
        m_out << word << ": copied " << copied.copied.size() << " backup(s) from the mirror\n";
        PrintNames(m_out, word, "already in the backup root, left as they are", copied.present);
        PrintNames(m_out, word, "no description on the mirror, not copied", copied.incomplete);
        if (!copied.failure.empty()) {
            m_out << word << ": copying stopped: " << Shown(copied.failure) << '\n';
            code = kExitFailed;
        }
        // With nothing copied and nothing found in place there is no backup to try, so the store
        // is not reported as unrestored.
        if (copied.copied.empty() && copied.present.empty()) continue;
        bool restored = false;
        // Suppose C, B and A were copied, C being the newest. If C fails its drill, B is drilled;
        // if B is sound and restores, the loop ends and A is not touched.
        for (const std::u16string& name :
             backup::StoreBackupsNewestFirst(backup::StoreFolderPath(root, copied.store))) {
            // The list holds the whole folder, so a name that this run did not copy was there
            // before and ends the search.
            if (std::find(copied.copied.begin(), copied.copied.end(), name) ==
                copied.copied.end()) {
                // The database may hold work done since: only the operator replaces it.
                m_out << word << ": the newest backup, " << Shown(name)
                      << ", was in the backup root before: not restored (ledgerhubctl restore "
                      << word << " NAME restores one)\n";
                // Here the flag means that the store needs nothing more from this run, not that a
                // restore took place.
                restored = true;
                break;
            }
            // Flushed so that the operator sees which backup is being drilled while the call below
            // is still waiting.
            m_out << word << ": drill of " << Shown(name) << ": " << std::flush;
            if (console.Drill(copied.store, name) != kExitOk) {
                m_out << word << ": " << Shown(name) << " does not drill sound; trying the next "
                      << "newest backup\n";
                continue;
            }
            if (store.Restore(copied.store, name) == kExitOk) {
                restored = true;
                break;
            }
            m_out << word << ": trying the next newest backup\n";
        }
        // Reached with the flag unset when each backup tried failed its drill or its restore, or
        // the folder listed none.
        if (!restored) {
            m_out << word << ": NOT RESTORED: no backup of the mirror drills and restores\n";
            code = kExitFailed;
        }
    }
    return code;
}

}  // namespace ledgerhub::ctl
