/*
 * Turns the console's records, lists of text fields whose first field is a key, into typed health
 * fields. ReadConsoleHealth walks the records once. It reads text and numbers through TextOf and
 * NumberOf, which tolerate short records, and finds the entry of a per-store record through
 * StoreOf. BackupRootAnswers and AgeText then help callers to judge and print the result.
 */
#include "ledgerhubctl/ConsoleHealth.h"

#include <charconv>

namespace ledgerhub::ctl {

namespace {

// The whole field must be one number in the range of Number: "12x", " 5", "+5" and an overflowing
// value give nullopt, and so does "-5" for an unsigned type.
template <typename Number>
std::optional<Number> NumberOf(const std::vector<std::string>& record, std::size_t index) {
    if (index >= record.size()) return std::nullopt;
    const std::string& text = record[index];
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use and still reports success, so the end
    // pointer is compared as well; without that "12x" would read as 12.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string TextOf(const std::vector<std::string>& record, std::size_t index) {
    return index < record.size() ? record[index] : std::string();
}

// Finds the store's entry or appends one, so stores keep the order in which they first appear. The
// reference holds until the next call that appends, as growing the vector may move the entries.
StoreHealthFields& StoreOf(ConsoleHealthFields& health, const std::string& store) {
    for (StoreHealthFields& each : health.stores) {
        if (each.store == store) return each;
    }
    StoreHealthFields& added = health.stores.emplace_back();
    added.store = store;
    return added;
}

}  // namespace

ConsoleHealthFields ReadConsoleHealth(const std::vector<std::vector<std::string>>& records) {
    ConsoleHealthFields health;
    for (const std::vector<std::string>& record : records) {
        const std::string key = TextOf(record, 0);
        if (key == "now") health.now = NumberOf<std::int64_t>(record, 1);
        if (key == "clients") health.clients = NumberOf<std::uint64_t>(record, 1);
        if (key == "connections") health.connections = NumberOf<std::uint64_t>(record, 1);
        if (key == "bans") health.bans = NumberOf<std::uint64_t>(record, 1);
        if (key == "jobs") health.jobs = NumberOf<std::uint64_t>(record, 1);
        // A key that matched means the record has at least one field, so begin() + 1 is valid even
        // when nothing follows the key.
        if (key == "schedule")
            health.schedule = ScheduleFromFields({record.begin() + 1, record.end()});
        if (key == "mirror_root") health.mirrorRoot = TextOf(record, 1);
        // Text other than "on" or "off" leaves the field as it was, so unknown is not taken for
        // off.
        if (key == "compression" && (TextOf(record, 1) == "on" || TextOf(record, 1) == "off"))
            health.compression = TextOf(record, 1) == "on";
        if (key == "free" && TextOf(record, 1) == "root")
            health.rootFreeBytes = NumberOf<std::uint64_t>(record, 2);
        if (key == "free" && TextOf(record, 1) == "mirror")
            health.mirrorFreeBytes = NumberOf<std::uint64_t>(record, 2);
        if (key == "not_answering" && record.size() >= 2)
            health.notAnsweringSeconds[record[1]] = NumberOf<std::uint64_t>(record, 2).value_or(0);
        const bool perStore = key == "newest" || key == "next_backup" || key == "failure" ||
                              key == "failures" || key == "drill" || key == "mirror" ||
                              key == "database_size";
        // The name in field 1 is needed to pick the entry. A record with just key and name still
        // creates the store, with its other fields unknown.
        if (!perStore || record.size() < 2) continue;
        StoreHealthFields& store = StoreOf(health, record[1]);
        if (key == "newest") {
            store.newestName = TextOf(record, 2);
            store.newestTime = NumberOf<std::int64_t>(record, 3);
            store.newestAge = NumberOf<std::int64_t>(record, 4);
            store.newestBytes = NumberOf<std::uint64_t>(record, 5);
            store.kept = NumberOf<std::uint64_t>(record, 6);
        } else if (key == "database_size") {
            store.databaseBytes = NumberOf<std::uint64_t>(record, 2);
        } else if (key == "next_backup") {
            store.nextBackup = TextOf(record, 2);
        } else if (key == "failure") {
            store.failureTime = NumberOf<std::int64_t>(record, 2);
            store.failureKind = TextOf(record, 3);
            store.failureMessage = TextOf(record, 4);
        } else if (key == "failures") {
            // The kind of failure is the map's key. A count that can't be read adds no entry, so
            // it is not mistaken for a count of 0.
            if (const auto count = NumberOf<std::uint64_t>(record, 3))
                store.failures[TextOf(record, 2)] = *count;
        } else if (key == "drill") {
            store.drillTime = NumberOf<std::int64_t>(record, 2);
            const std::string result = TextOf(record, 3);
            // Just the two definite results set the verdict; "noroom" sets drillNoRoom below
            // instead, and the verdict stays unset.
            if (result == "ok" || result == "failed") store.drillSound = result == "ok";
            store.drillNoRoom = result == "noroom";
            store.drillBackup = TextOf(record, 4);
            store.drillText = TextOf(record, 5);
        } else {
            // perStore has let through just the listed keys, so what remains here is "mirror".
            store.mirrorCopyTime = NumberOf<std::int64_t>(record, 2);
            const std::string state = TextOf(record, 3);
            if (state == "failing" || state == "ok") store.mirrorFailing = state == "failing";
            store.mirrorFailureTime = NumberOf<std::int64_t>(record, 4);
            store.mirrorFailureReason = TextOf(record, 5);
            store.mirrorNotAnswering = NumberOf<std::uint64_t>(record, 6);
        }
    }
    return health;
}

// No "root" entry counts as answering, so a console that does not report this is not taken for
// hung.
bool BackupRootAnswers(const ConsoleHealthFields& health) {
    const auto hung = health.notAnsweringSeconds.find("root");
    return hung == health.notAnsweringSeconds.end() || hung->second == 0;
}

// Shows the two largest units and drops the rest without rounding: 93784 seconds are 1 day, 2
// hours and 3 minutes and give "1d 2h". A negative age gives "0s".
std::string AgeText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t days = seconds / 86400;
    const std::int64_t hours = seconds % 86400 / 3600;
    const std::int64_t minutes = seconds % 3600 / 60;
    if (days > 0) return std::to_string(days) + "d " + std::to_string(hours) + "h";
    if (hours > 0) return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    if (minutes > 0) return std::to_string(minutes) + "m";
    return std::to_string(seconds) + "s";
}

}  // namespace ledgerhub::ctl
