/*
 * Writes the stores' backup health as text lines, reads them back, and settles where the record is
 * kept. A line has the form store.section.field=value and stands between a format line and an end
 * line. Writer and reader walk the same EachField lists, so their keys cannot drift apart. Parsing
 * is all or nothing: one malformed line gives no record, while an unknown store, section or field
 * is skipped. KeepHealthRecord finds the server's data folder and hands the path to site.health.
 */
#include "ledgerhub/backup/HealthRecord.h"

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "ledgerhub/backup/BackupNames.h"
#include "ledgerhub/backup/DrillScratch.h"
#include "ledgerhub/db/StoreKind.h"
#include "ledgerhub/platform/ProgramLog.h"

namespace ledgerhub::backup {

namespace {

constexpr int kLogLevel = 1;
constexpr std::string_view kFormatLine = "ledgerhub-backup-health=1";
// Written last, so a record that was cut short lacks it and is not accepted.
constexpr std::string_view kEndLine = "end=1";

// Ignores const, so one EachField serves the writer's const record and the reader's mutable one
// and still tells the record types apart.
template <typename T, typename Record>
concept RecordOf = std::same_as<std::remove_const_t<T>, Record>;

// Each record's fields under their keys, for the writer and the reader alike: a new field is one
// line here.
template <RecordOf<FailureRecord> Failure, typename Visit>
void EachField(Failure& failure, Visit&& visit) {
    // These strings are the keys in the file: after a rename, values under the old key would be
    // skipped as unknown fields.
    visit("time", failure.time);
    visit("kind", failure.kind);
    visit("message", failure.message);
}

template <RecordOf<DrillRecord> Drill, typename Visit>
void EachField(Drill& drill, Visit&& visit) {
    visit("time", drill.time);
    visit("sound", drill.sound);
    visit("backup", drill.backupName);
    visit("text", drill.text);
    visit("seconds", drill.seconds);
    visit("noRoom", drill.noRoom);
}

template <RecordOf<MirrorRecord> Mirror, typename Visit>
void EachField(Mirror& mirror, Visit&& visit) {
    visit("lastCopyTime", mirror.lastCopyTime);
    visit("lastFailureTime", mirror.lastFailureTime);
    visit("lastFailureReason", mirror.lastFailureReason);
    visit("failing", mirror.failing);
}

// Texts may hold line breaks (a drill's findings) and, in a failure's kind, an equals sign: each
// such character and the letter that stands for it after a backslash.
constexpr std::pair<char, char> kEscapes[] = {{'\\', '\\'}, {'\n', 'n'}, {'\r', 'r'}, {'=', '='}};

std::string Escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // The text a=b with a line feed after it becomes a\=b\n, where the last two characters are
        // a backslash and the letter n, so a value stays on one line.
        const auto escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                         [c](const auto& each) { return each.first == c; });
        if (escape == std::end(kEscapes)) {
            out += c;
        } else {
            out += '\\';
            out += escape->second;
        }
    }
    return out;
}

std::string ValueText(const std::string& value) { return Escaped(value); }
std::string ValueText(const std::u16string& value) { return Escaped(ToPath(value)); }
// std::to_chars takes no bool, so without this overload the template below would be chosen and not
// compile.
std::string ValueText(bool value) { return value ? "1" : "0"; }
template <typename Number>
std::string ValueText(Number value) {
    // Room enough for a 64-bit integer or the shortest form of a double, which reads back as the
    // same value. to_chars writes no closing zero, hence the end pointer.
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

bool ReadValue(std::string_view text, std::string& value) {
    value = text;
    return true;
}
bool ReadValue(std::string_view text, std::u16string& value) {
    value = FromPath(text);
    return true;
}
bool ReadValue(std::string_view text, bool& value) {
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
}
template <typename Number>
bool ReadValue(std::string_view text, Number& value) {
    // from_chars stops at the first character that does not fit, so the end is compared too: 12x
    // is refused, not read as 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

struct Line {
    std::string key;
    std::string value;
};

// Key and value unescaped; none for a line without its equals sign or with a stray escape.
std::optional<Line> SplitLine(std::string_view text) {
    Line line;
    // Points at the part being filled. The first unescaped equals sign moves it to the value, and
    // later ones are plain text: Shop.failures.a\=b=3 gives the key Shop.failures.a=b and the
    // value 3.
    std::string* part = &line.key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=' && part == &line.key) {
            part = &line.value;
            continue;
        }
        if (c == '\\') {
            if (++i == text.size()) return std::nullopt;
            const auto escape =
                std::find_if(std::begin(kEscapes), std::end(kEscapes),
                             [&](const auto& each) { return each.second == text[i]; });
            if (escape == std::end(kEscapes)) return std::nullopt;
            c = escape->first;
        }
        part->push_back(c);
    }
    if (part != &line.value) return std::nullopt;
    return line;
}

// Index 0 is the real store, any other the demo store; the index is the store's place in
// StoreHealths. Lines carry the database name, not the index.
std::string StoreKey(std::size_t index) {
    return ToPath(db::StoreDatabaseOf(index == 0 ? db::kRealStoreName : db::kDemoStoreName));
}

template <typename Record>
void WriteRecord(std::string& out, const std::string& prefix, const Record& record) {
    EachField(record, [&](std::string_view field, const auto& value) {
        out += prefix + std::string(field) + '=' + ValueText(value) + '\n';
    });
}

// False when the field is known and its value does not read.
template <typename Record>
bool ReadField(Record& record, std::string_view field, std::string_view text) {
    // Starts true, so a field that matches no name counts as read and is ignored.
    bool read = true;
    EachField(record, [&](std::string_view name, auto& value) {
        if (name == field) read = ReadValue(text, value);
    });
    return read;
}

bool ReadLine(StoreHealths& stores, const Line& line) {
    const std::size_t store = line.key.find('.');
    // In Shop.failure.time the dots are at 4 and 12, so the kind is the 7 characters between them
    // and the field is time. Further dots stay in the field, so a failure kind may hold them.
    // Without a first dot this search starts at 0 and finds none either.
    const std::size_t section = line.key.find('.', store == std::string::npos ? 0 : store + 1);
    if (section == std::string::npos) return false;
    const std::string_view key(line.key);
    const std::string_view field = key.substr(section + 1);
    const std::string_view kind = key.substr(store + 1, section - store - 1);
    for (std::size_t index = 0; index < stores.size(); ++index) {
        if (key.substr(0, store) != StoreKey(index)) continue;
        StoreHealth& health = stores[index];
        if (kind == "failure") {
            // The first line of a section creates its record; fields without a line keep their
            // defaults.
            if (!health.lastFailure) health.lastFailure.emplace();
            return ReadField(*health.lastFailure, field, line.value);
        }
        if (kind == "failures")
            return ReadValue(line.value, health.failuresByKind[std::string(field)]);
        if (kind == "drill") {
            if (!health.lastDrill) health.lastDrill.emplace();
            return ReadField(*health.lastDrill, field, line.value);
        }
        if (kind == "mirror") return ReadField(health.mirror, field, line.value);
    }
    // A record or a store of a later version.
    return true;
}

void Log(const BackupSite& site, std::u16string_view text) {
    platform::CProgramLog(site.programFolder).WriteLog(text, kLogLevel, true);
}

}  // namespace

std::string FormatHealthRecord(const StoreHealths& stores) {
    std::string out = std::string(kFormatLine) + '\n';
    for (std::size_t index = 0; index < stores.size(); ++index) {
        const StoreHealth& health = stores[index];
        const std::string store = StoreKey(index) + '.';
        // A store without a failure or a drill gets no lines for it and parses back to an empty
        // optional. The mirror record is no optional, so it is written each time.
        if (health.lastFailure) WriteRecord(out, store + "failure.", *health.lastFailure);
        for (const auto& [kind, count] : health.failuresByKind)
            out += store + "failures." + Escaped(kind) + '=' + ValueText(count) + '\n';
        if (health.lastDrill) WriteRecord(out, store + "drill.", *health.lastDrill);
        WriteRecord(out, store + "mirror.", health.mirror);
    }
    return out + std::string(kEndLine) + '\n';
}

std::optional<StoreHealths> ParseHealthRecord(std::string_view text) {
    const std::string head = std::string(kFormatLine) + '\n';
    const std::string tail = '\n' + std::string(kEndLine) + '\n';
    if (!text.starts_with(head) || !text.ends_with(tail)) return std::nullopt;
    StoreHealths stores;
    // The + 1 keeps the line feed that ends the last field line. With no lines in between, head
    // and tail share one line feed and the length comes out as 0.
    std::string_view lines = text.substr(head.size(), text.size() - head.size() - tail.size() + 1);
    while (!lines.empty()) {
        // A line feed is found each time, because the slice ends with one; the removal below
        // relies on that.
        const std::size_t end = lines.find('\n');
        const auto line = SplitLine(lines.substr(0, end));
        if (!line || !ReadLine(stores, *line)) return std::nullopt;
        lines.remove_prefix(end + 1);
    }
    return stores;
}

void KeepHealthRecord(const BackupSite& site) {
    db::CStoreDb db;
    std::string folder;
    if (db.Load(site.providerLibrary) && db.Initialize3(db::kLocalServer, db::kMasterDatabase))
        folder = ServerDataFolder(db);
    // The connection serves just to learn the data folder and is closed before the record is
    // touched.
    db.CloseDBConnection();
    // Without a folder KeepIn is not called; the log tells the operator that the record will not
    // outlast the process.
    if (folder.empty()) {
        Log(site, u"无法确定数据目录，备份健康记录只保存在内存中");
        return;
    }
    const std::string path = JoinPath(folder, std::string(kHealthRecordName));
    switch (site.health->KeepIn(path)) {
        case HealthRecordState::Read:
        case HealthRecordState::New:
            return;
        case HealthRecordState::Replaced:
            Log(site, u"备份健康记录" + FromPath(path) + u"已损坏，已用新的记录替换");
            return;
        case HealthRecordState::NotReplaced:
            Log(site, u"备份健康记录" + FromPath(path) + u"已损坏，且无法替换");
            return;
    }
}

}  // namespace ledgerhub::backup
