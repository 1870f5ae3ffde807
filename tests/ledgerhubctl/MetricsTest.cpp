// What the metrics give the shipped alert rules: the check's own ages and its "no backup", so
// that Prometheus and the check reach the same verdict, and every series a rule reads.

#include "ledgerhubctl/Metrics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "ledgerhubctl/HealthCheck.h"

namespace ledgerhub::test {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// The value of the one sample `name{labels}` in the exposition; nullopt when it is not there.
std::optional<std::int64_t> Sample(const std::string& exposition, const std::string& series) {
    const std::string start = '\n' + series + ' ';
    const std::size_t at = exposition.find(start);
    if (at == std::string::npos) return std::nullopt;
    return std::stoll(exposition.substr(at + start.size()));
}

ctl::ConsoleHealthFields TwoStores(const ctl::ScheduleValues& schedule,
                                   std::optional<std::int64_t> realAge) {
    ctl::ConsoleHealthFields health;
    health.schedule = schedule;
    for (const char* name : {"real", "demo"}) {
        ctl::StoreHealthFields& store = health.stores.emplace_back();
        store.store = name;
        store.kept = 0;
    }
    if (realAge) {
        health.stores[0].newestAge = *realAge;
        health.stores[0].newestTime = 1700000000 - *realAge;
        health.stores[0].kept = 1;
    }
    health.stores[1].newestAge = 0;
    health.stores[1].newestTime = 1700000000;
    return health;
}

// The check's verdict on the real store's newest backup at an age, with its own defaults.
int CheckAt(const ctl::ScheduleValues& schedule, std::int64_t age) {
    const auto thresholds = ctl::ThresholdsFor(schedule, {}, {});
    return thresholds ? ctl::CheckHealth(TwoStores(schedule, age), *thresholds).code : -1;
}

// The alert rules compare the newest backup's age with the exported ages; the check must change
// its verdict at exactly those ages, for every kind of schedule.
TEST(MetricsTest, ExportsTheAgesAtWhichTheCheckWarnsAndGoesCritical) {
    struct Case {
        const char* name;
        ctl::ScheduleValues schedule;
        std::int64_t warn, crit;
        int atThreeDays;
    } cases[] = {
        {"Daily", {1, 1, 2, 30}, 36 * kHour, 60 * kHour, ctl::kCheckCritical},
        {"EveryCheckCountsAsDaily", {1, 0, 2, 30}, 36 * kHour, 60 * kHour, ctl::kCheckCritical},
        {"EveryTwoDays",
         {1, 2, 23, 0},
         2 * kDay + 12 * kHour,
         4 * kDay + 12 * kHour,
         ctl::kCheckWarning},
        {"Weekly", {1, 7, 2, 30}, 7 * kDay + 12 * kHour, 14 * kDay + 12 * kHour, ctl::kCheckOk},
        {"Off", {0, 1, 2, 30}, 7 * kDay, 14 * kDay, ctl::kCheckOk},
        {"OnWithoutAnInterval",
         {1, net::kAutoBackupUnset, 2, 30},
         7 * kDay,
         14 * kDay,
         ctl::kCheckOk},
        {"Unset", {}, 7 * kDay, 14 * kDay, ctl::kCheckOk},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string exposition = ctl::MetricsExposition(true, TwoStores(each.schedule, 0));
        for (const char* store : {"real", "demo"}) {
            const std::string labels = std::string("{store=\"") + store + "\"}";
            EXPECT_EQ(Sample(exposition, "ledgerhub_backup_age_warning_seconds" + labels),
                      each.warn);
            EXPECT_EQ(Sample(exposition, "ledgerhub_backup_age_critical_seconds" + labels),
                      each.crit);
        }
        EXPECT_EQ(CheckAt(each.schedule, each.warn - 1), ctl::kCheckOk);
        EXPECT_EQ(CheckAt(each.schedule, each.warn), ctl::kCheckWarning);
        EXPECT_EQ(CheckAt(each.schedule, each.crit - 1), ctl::kCheckWarning);
        EXPECT_EQ(CheckAt(each.schedule, each.crit), ctl::kCheckCritical);
        EXPECT_EQ(CheckAt(each.schedule, 3 * kDay), each.atThreeDays);
    }
}

// A store without a backup exports no timestamp, so an age rule cannot see it: the explicit
// flag fires where the check says "no backup", and not while the root is unknown.
TEST(MetricsTest, FlagsAStoreWithoutABackupAsTheCheckDoes) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> realAge;
        std::optional<std::uint64_t> rootNotAnswering;
        std::optional<std::int64_t> realMissing;
        int check;
    } cases[] = {
        {"BothHaveBackups", kHour, {}, 0, ctl::kCheckOk},
        {"NeverBackedUp", {}, {}, 1, ctl::kCheckCritical},
        {"RootAnswers", {}, 0, 1, ctl::kCheckCritical},
        {"RootDoesNotAnswer", {}, 30, {}, ctl::kCheckCritical},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        ctl::ConsoleHealthFields health = TwoStores({1, 1, 2, 30}, each.realAge);
        if (each.rootNotAnswering) health.notAnsweringSeconds["root"] = *each.rootNotAnswering;
        const std::string exposition = ctl::MetricsExposition(true, health);
        EXPECT_EQ(Sample(exposition, "ledgerhub_backup_missing{store=\"real\"}"), each.realMissing);
        EXPECT_EQ(Sample(exposition, "ledgerhub_backup_missing{store=\"demo\"}"),
                  each.realMissing ? std::optional<std::int64_t>(0) : std::nullopt);
        const ctl::CheckResult check =
            ctl::CheckHealth(health, *ctl::ThresholdsFor(health.schedule, {}, {}));
        EXPECT_EQ(check.code, each.check);
        EXPECT_EQ(check.line.find("real: no backup") != std::string::npos, each.realMissing == 1)
            << check.line;
    }
}

// A rule that reads a series no release writes never fires, silently: every ledgerhub_ series
// the shipped rules name is a family of the exposition.
TEST(MetricsTest, EverySeriesTheShippedRulesReadIsExported) {
    std::ifstream file(LEDGERHUB_ALERT_RULES);
    ASSERT_TRUE(file) << LEDGERHUB_ALERT_RULES;
    const std::string rules{std::istreambuf_iterator<char>(file), {}};

    ctl::ConsoleHealthFields health = TwoStores({1, 1, 2, 30}, kHour);
    health.clients = health.connections = health.bans = health.jobs = 0;
    health.rootFreeBytes = health.mirrorFreeBytes = 1;
    health.notAnsweringSeconds["root"] = 0;
    ctl::StoreHealthFields& real = health.stores[0];
    real.newestBytes = real.databaseBytes = 1;
    real.drillTime = 1700000000;
    real.drillSound = true;
    real.mirrorFailing = false;
    const std::string exposition = ctl::MetricsExposition(true, health);

    const auto inName = [](char c) {
        return std::islower(static_cast<unsigned char>(c)) ||
               std::isdigit(static_cast<unsigned char>(c)) || c == '_';
    };
    std::set<std::string> named;
    for (std::size_t at = rules.find("ledgerhub_"); at != std::string::npos;
         at = rules.find("ledgerhub_", at + 1)) {
        if (at > 0 && inName(rules[at - 1])) continue;
        std::size_t end = at;
        while (end < rules.size() && inName(rules[end])) ++end;
        named.insert(rules.substr(at, end - at));
    }
    EXPECT_GE(named.size(), 10u);
    for (const std::string& name : named) {
        EXPECT_NE(exposition.find("\n# TYPE " + name + ' '), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace ledgerhub::test
