/*
 * Writes the console's health figures as Prometheus text, one metric family after another.
 * MetricsExposition decides the order and the values; One and PerStore turn optional figures into
 * samples, and CExposition appends each family to a single growing string. A missing value becomes
 * a missing sample, and a family without samples leaves no trace in the output. Label values pass
 * through EscapeLabelValue on their way into a sample, since CExposition writes labels as it gets
 * them.
 */
#include "ledgerhubctl/Metrics.h"

#include <optional>
#include <set>
#include <vector>

#include "ledgerhubctl/CheckThresholds.h"

namespace ledgerhub::ctl {

namespace {

// The failure kinds the console records; each is written even at 0, so that a rate over the
// counter starts from the first failure rather than from its first appearance.
constexpr const char* kFailureKinds[] = {"database", "exists", "folder", "space"};

// Both parts are finished text: labels must be escaped already, and value is a number in decimal.
struct Sample {
    std::string labels;  // `store="real"`, or empty
    std::string value;
};

class CExposition {
public:
    // Writes the two header lines once and then the samples, so a family must be handed over
    // complete in one call: the format wants its lines together and its TYPE line once. The help
    // text goes out unescaped and must therefore hold no backslash or line break.
    void Family(const char* name, const char* type, const char* help,
                const std::vector<Sample>& samples) {
        // Without this a figure the console did not report would still leave HELP and TYPE lines
        // behind.
        if (samples.empty()) return;
        m_text += std::string("# HELP ledgerhub_") + name + ' ' + help + '\n';
        m_text += std::string("# TYPE ledgerhub_") + name + ' ' + type + '\n';
        for (const Sample& sample : samples) {
            m_text += std::string("ledgerhub_") + name;
            // A sample without labels gets no braces: "ledgerhub_up 1", against
            // "ledgerhub_backups_kept{store="real"} 7".
            if (!sample.labels.empty()) m_text += '{' + sample.labels + '}';
            m_text += ' ' + sample.value + '\n';
        }
    }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

std::string Label(const char* name, std::string_view value) {
    return std::string(name) + "=\"" + EscapeLabelValue(value) + '"';
}

// Gives one sample without labels, or none when the value is unset, which makes Family skip the
// metric.
template <typename Number>
std::vector<Sample> One(const std::optional<Number>& value) {
    if (!value) return {};
    return {{"", std::to_string(*value)}};
}

// One sample per store that has the value.
template <typename Get>
std::vector<Sample> PerStore(const ConsoleHealthFields& health, Get get) {
    // The getter must return an optional. Its being set decides whether the store appears, so a
    // set 0 is still written as 0.
    std::vector<Sample> samples;
    for (const StoreHealthFields& store : health.stores) {
        const auto value = get(store);
        if (value) samples.push_back({Label("store", store.store), std::to_string(*value)});
    }
    return samples;
}

}  // namespace

std::string EscapeLabelValue(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        // Working character by character keeps the added backslashes from being escaped again, as
        // a second replacement pass over the text would do.
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string MetricsExposition(bool up, const ConsoleHealthFields& health) {
    CExposition out;
    out.Family("up", "gauge", "Whether the console answered on its control socket.",
               {{"", up ? "1" : "0"}});
    // The health record is not looked at when the console did not answer, so callers may pass an
    // empty one.
    if (!up) return out.Text();
    out.Family("clients_online", "gauge", "Store clients logged in.", One(health.clients));
    out.Family("connections", "gauge", "Client connections open, logged in or not.",
               One(health.connections));
    out.Family("bans", "gauge", "Kicked clients that may not log in yet.", One(health.bans));
    out.Family("jobs_running", "gauge", "Backups, restores and cost recalculations running.",
               One(health.jobs));
    out.Family("last_backup_timestamp_seconds", "gauge",
               "Creation time of the newest listed backup of the store.",
               PerStore(health, [](const StoreHealthFields& s) { return s.newestTime; }));
    out.Family("last_backup_size_bytes", "gauge", "Size of the newest listed backup of the store.",
               PerStore(health, [](const StoreHealthFields& s) { return s.newestBytes; }));
    out.Family("database_size_bytes", "gauge",
               "Size of the store database's data file, beside its newest backup's.",
               PerStore(health, [](const StoreHealthFields& s) { return s.databaseBytes; }));
    out.Family("backups_kept", "gauge", "Listed backups in the store's folder.",
               PerStore(health, [](const StoreHealthFields& s) { return s.kept; }));
    // The check's own ages and its "no backup", so that alert rules apply the check's rule
    // instead of figures of their own; a store with no backup has no timestamp to compare.
    const CheckThresholds thresholds = ScheduleThresholds(health.schedule);
    out.Family("backup_age_warning_seconds", "gauge",
               "Age of the store's newest backup from which the check warns, from the schedule.",
               PerStore(health, [&](const StoreHealthFields&) {
                   // The limit does not depend on the store; repeating it under each store's label
                   // lets a rule compare it with that store's own age by matching labels.
                   return std::optional(thresholds.warnSeconds);
               }));
    out.Family("backup_age_critical_seconds", "gauge",
               "Age of the store's newest backup from which the check is critical.",
               PerStore(health, [&](const StoreHealthFields&) {
                   return std::optional(thresholds.critSeconds);
               }));
    const bool rootAnswers = BackupRootAnswers(health);
    out.Family("backup_missing", "gauge",
               "1 when the store has no backup; left out while the backup root does not answer.",
               PerStore(health, [&](const StoreHealthFields& s) {
                   // Three outcomes: 0 with a backup, 1 without one, and no sample while the root
                   // is silent, because a missing age then says nothing about the backups.
                   return rootAnswers ? std::optional<int>(s.newestAge ? 0 : 1) : std::nullopt;
               }));
    std::vector<Sample> failures;
    for (const StoreHealthFields& store : health.stores) {
        // The set joins the fixed kinds with those this store reports, so a kind unknown here is
        // still exported and none comes twice. A store reporting only "space" with 2 gets database
        // 0, exists 0, folder 0 and space 2.
        std::set<std::string> kinds(std::begin(kFailureKinds), std::end(kFailureKinds));
        for (const auto& [kind, count] : store.failures) kinds.insert(kind);
        for (const std::string& kind : kinds) {
            // Looked up with find because the record is const and a fixed kind may be absent from
            // it; absence counts as 0.
            const auto found = store.failures.find(kind);
            failures.push_back({Label("store", store.store) + ',' + Label("kind", kind),
                                std::to_string(found == store.failures.end() ? 0 : found->second)});
        }
    }
    out.Family("backup_failures_total", "counter",
               "Failed backups of the store, by kind, as the console's record keeps them.",
               failures);
    out.Family("drill_sound", "gauge", "1 when the last restore drill found the backup sound.",
               PerStore(health, [](const StoreHealthFields& s) {
                   // The outer test asks whether a result was reported, the inner one what it was.
                   // An unsound drill gives 0, an unreported one no sample.
                   return s.drillSound ? std::optional<int>(*s.drillSound ? 1 : 0) : std::nullopt;
               }));
    out.Family("drill_no_room", "gauge",
               "1 when the last restore drill did not run for want of room in the data folder.",
               PerStore(health, [](const StoreHealthFields& s) {
                   // The flag alone cannot tell "there was room" from "no drill yet", so the
                   // drill's time decides whether there is a sample.
                   return s.drillTime ? std::optional<int>(s.drillNoRoom ? 1 : 0) : std::nullopt;
               }));
    out.Family("drill_timestamp_seconds", "gauge", "When the last restore drill ended.",
               PerStore(health, [](const StoreHealthFields& s) { return s.drillTime; }));
    out.Family("mirror_failing", "gauge", "1 while the last mirror copy of the store failed.",
               PerStore(health, [](const StoreHealthFields& s) {
                   // Converted to int so that the sample reads 1 or 0, and left out when no mirror
                   // state was reported.
                   return s.mirrorFailing ? std::optional<int>(*s.mirrorFailing ? 1 : 0)
                                          : std::nullopt;
               }));
    out.Family("mirror_not_answering", "gauge",
               "1 while a mirror copy has waited on the mirror past its limit without an answer.",
               PerStore(health, [](const StoreHealthFields& s) {
                   // Unlike its neighbours this one is written for each store, as 0 when no
                   // waiting time was reported.
                   return std::optional<int>(s.mirrorNotAnswering ? 1 : 0);
               }));
    // The two roots are separate samples of one family, each left out on its own when its figure
    // is unset.
    std::vector<Sample> free;
    if (health.rootFreeBytes)
        free.push_back({Label("root", "backup"), std::to_string(*health.rootFreeBytes)});
    if (health.mirrorFreeBytes)
        free.push_back({Label("root", "mirror"), std::to_string(*health.mirrorFreeBytes)});
    out.Family("free_bytes", "gauge", "Bytes free to the console at the backup root and mirror.",
               free);
    std::vector<Sample> hung;
    // The record's key "root" is written as "backup", so that this family and free_bytes carry the
    // same label value for the backup root.
    for (const auto& [root, seconds] : health.notAnsweringSeconds)
        hung.push_back({Label("root", root == "root" ? "backup" : root), std::to_string(seconds)});
    out.Family("not_answering_seconds", "gauge",
               "How long the backup root or mirror has not answered; 0 while it answers.", hung);
    return out.Text();
}

}  // namespace ledgerhub::ctl
