/*
 * Turns the console's health figures into one verdict for a monitoring system. ThresholdsFor
 * settles the two age limits first; CheckHealth then walks the stores, raising the overall state
 * and collecting texts through its note helper, while the figures gather in a separate string.
 * CheckLine makes the state word and text into a line ending in a line feed, and CheckHealth
 * reopens that line to append the figures. Nothing is kept between calls.
 */
#include "ledgerhubctl/HealthCheck.h"

#include <array>

namespace ledgerhub::ctl {

namespace {

constexpr std::int64_t kHour = 3600;

constexpr std::array<const char*, 4> kStateWords = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// The worse of two states; UNKNOWN ranks below CRITICAL, as the plugin guidelines rank it.
int Worse(int a, int b) {
    // Ranks run OK 0, WARNING 1, UNKNOWN 2, CRITICAL 3, so Worse(3, 2) gives 2 although 3 is the
    // larger code.
    const auto rank = [](int code) { return code == kCheckUnknown ? 2 : code == 2 ? 3 : code; };
    return rank(a) >= rank(b) ? a : b;
}

// The plugin line is parsed at '|' and ends at the first line break; what the console sends
// must not move either.
std::string PluginText(std::string text) {
    for (char& c : text) {
        if (c == '|') c = '/';
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

}  // namespace

std::optional<CheckThresholds> ThresholdsFor(const ScheduleValues& schedule,
                                             std::optional<unsigned> warnHours,
                                             std::optional<unsigned> critHours) {
    CheckThresholds thresholds = ScheduleThresholds(schedule);
    // Widened before the multiplication: 2000000 hours are 7200000000 seconds, more than 32 bits
    // hold.
    if (warnHours) thresholds.warnSeconds = std::int64_t{*warnHours} * kHour;
    if (critHours) thresholds.critSeconds = std::int64_t{*critHours} * kHour;
    // A single given limit is compared with the schedule's other one, so --warn alone can fail
    // here; equal limits pass.
    if (thresholds.warnSeconds > thresholds.critSeconds) return std::nullopt;
    return thresholds;
}

CheckResult CheckLine(int code, const std::string& text) {
    // The code is the index into kStateWords, so it must be 0 to 3.
    return {code, "LEDGERHUB " + std::string(kStateWords[static_cast<std::size_t>(code)]) + " - " +
                      PluginText(text) + '\n'};
}

CheckResult CheckHealth(const ConsoleHealthFields& health, const CheckThresholds& thresholds) {
    if (health.stores.empty()) return CheckLine(kCheckUnknown, "the console reported no stores");
    int code = kCheckOk;
    std::string problems, fine, perfdata;
    const auto note = [&](int state, const std::string& text) {
        code = Worse(code, state);
        std::string& list = state == kCheckOk ? fine : problems;
        list += (list.empty() ? "" : ", ") + text;
    };
    const std::string limits =
        std::to_string(thresholds.warnSeconds) + ';' + std::to_string(thresholds.critSeconds);
    const bool rootAnswers = BackupRootAnswers(health);
    // Nothing was read from a root that does not answer: its backups are not missing, unknown.
    if (!rootAnswers)
        note(kCheckCritical,
             "backup root not answering for " +
                 AgeText(static_cast<std::int64_t>(health.notAnsweringSeconds.at("root"))));
    for (const StoreHealthFields& store : health.stores) {
        const std::string& name = store.store;
        // U marks an undetermined value in the plugin format. The root's one message above stands
        // for the stores, so no age is noted for them.
        if (!rootAnswers) {
            perfdata += " age_" + name + "=U;" + limits + ";0";
        } else if (!store.newestAge) {
            note(kCheckCritical, name + ": no backup");
            perfdata += " age_" + name + "=U;" + limits + ";0";
        } else {
            const std::int64_t age = *store.newestAge;
            // The critical limit is tested first, and an age equal to a limit counts: with limits
            // 100 and 200, 99 is OK, 100 WARNING and 200 CRITICAL.
            const int state = age >= thresholds.critSeconds   ? kCheckCritical
                              : age >= thresholds.warnSeconds ? kCheckWarning
                                                              : kCheckOk;
            note(state, name + ": newest backup " + AgeText(age) + " old");
            perfdata += " age_" + name + '=' + std::to_string(age) + "s;" + limits + ";0";
        }
        if (store.kept) perfdata += " kept_" + name + '=' + std::to_string(*store.kept) + ";;;0";
        if (store.drillSound == false) note(kCheckWarning, name + ": last restore drill failed");
        if (store.drillNoRoom) note(kCheckWarning, name + ": not drilled: no room");
        if (store.mirrorFailing == true) note(kCheckWarning, name + ": mirror copy failing");
        if (store.mirrorNotAnswering)
            note(kCheckWarning, name + ": mirror not answering for " +
                                    AgeText(static_cast<std::int64_t>(*store.mirrorNotAnswering)));
    }
    // Once there is a problem the healthy stores drop out of the text; their figures stay in
    // perfdata.
    const std::string text = problems.empty() ? fine : problems;
    CheckResult result = CheckLine(code, text);
    // The line feed comes off so that the figures join the same line. The separator is added after
    // CheckLine because PluginText would turn it into '/'.
    result.line.pop_back();
    result.line += " |" + PluginText(perfdata) + '\n';
    return result;
}

}  // namespace ledgerhub::ctl
