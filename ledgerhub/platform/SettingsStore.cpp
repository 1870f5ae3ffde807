/*
 * Looks up and changes text values in a sectioned file that is read whole on every call. A lookup
 * splits the text into lines, finds the section for the key and scans its range for the name; a
 * write does the same, then changes or inserts one line and replaces the file with the rebuilt
 * text. The object holds only the path. Readers take no lock and rely on the file being replaced
 * in one step.
 */
#include "ledgerhub/platform/SettingsStore.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "ledgerhub/platform/CodePage.h"
#include "ledgerhub/platform/FileSystem.h"
#include "ledgerhub/platform/ProgramFolder.h"
#include "ledgerhub/platform/Text.h"

namespace ledgerhub::platform {

namespace {

// Settings files are small; a larger one is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// Shared by all stores in the process, since two of them may name the same file. It is held from
// the read to the replacement; otherwise two writers could start from the same text and the later
// would drop the earlier's change.
std::mutex g_writeLock;

// Registry names compare without regard to case.
bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Drops a leading UTF-8 byte order mark, which would otherwise hide a section header on the first
// line. A final line break adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> SplitLines(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool IsSection(std::string_view line) {
    line = Trim(line);
    // The size test also keeps front() and back() off an empty line.
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

bool IsSectionNamed(std::string_view line, std::string_view key) {
    line = Trim(line);
    return IsSection(line) && SameName(Trim(line.substr(1, line.size() - 2)), key);
}

// The value of "name=value" when the line sets that name.
bool MatchValue(std::string_view line, std::string_view name, std::string_view& value) {
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return false;
    const auto equals = trimmed.find('=');
    // Only the first '=' separates, so "a = b=c" sets a to "b=c". The value is a view into the
    // line and lives no longer than it.
    if (equals == std::string_view::npos || !SameName(Trim(trimmed.substr(0, equals)), name))
        return false;
    value = Trim(trimmed.substr(equals + 1));
    return true;
}

struct KeyRange {
    std::size_t header = 0;  // the section line
    std::size_t end = 0;     // one past its last line
};

// The first matching section wins; a repeated one further down is neither read nor written. The
// range means something only when the result is true.
bool FindKey(const std::vector<std::string>& lines, std::string_view key, KeyRange& range) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!IsSectionNamed(lines[i], key)) continue;
        range.header = i;
        range.end = i + 1;
        while (range.end < lines.size() && !IsSection(lines[range.end])) ++range.end;
        return true;
    }
    return false;
}

std::optional<std::vector<std::string>> ReadLines(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxFileBytes);
    if (!text) return std::nullopt;
    return SplitLines(*text);
}

}  // namespace

CSettingsStore::CSettingsStore() {
    // A variable that is set but empty counts as unset.
    const char* named = std::getenv("LEDGERHUB_REGISTRY");
    m_filePath = named != nullptr && *named != '\0' ? named : ProgramFolder() + "registry.ini";
}

CSettingsStore::CSettingsStore(std::string filePath) : m_filePath(std::move(filePath)) {}

bool CSettingsStore::KeyExists(std::u16string_view key) const {
    const auto lines = ReadLines(m_filePath);
    KeyRange range;
    return lines && FindKey(*lines, WideToUtf8(key), range);
}

SettingRead CSettingsStore::ReadValue(std::u16string_view key, std::u16string_view name,
                                      std::u16string& value) const {
    const auto lines = ReadLines(m_filePath);
    KeyRange range;
    // A file that cannot be read looks the same to the caller as a missing key.
    if (!lines || !FindKey(*lines, WideToUtf8(key), range)) return SettingRead::NoKey;
    const std::string nameUtf8 = WideToUtf8(name);
    // The first line that sets the name decides, as in WriteValue, so a value just written is the
    // one found here. The output stays untouched unless the result is Ok.
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        std::string_view text;
        if (MatchValue((*lines)[i], nameUtf8, text)) {
            value = Utf8ToWide(text);
            return SettingRead::Ok;
        }
    }
    return SettingRead::NoValue;
}

bool CSettingsStore::WriteValue(std::u16string_view key, std::u16string_view name,
                                std::u16string_view value) {
    // A '=' in the name would move the split between name and value, and a '[' could turn the line
    // into a section header.
    const std::string nameUtf8 = WideToUtf8(name);
    const std::string valueUtf8 = WideToUtf8(value);
    // Values are read back trimmed, so one with outer blanks could not survive the trip.
    if (valueUtf8.find_first_of("\r\n") != std::string::npos || Trim(valueUtf8) != valueUtf8 ||
        nameUtf8.empty() || nameUtf8.find_first_of("=\r\n[") != std::string::npos)
        return false;

    std::lock_guard<std::mutex> guard(g_writeLock);
    auto lines = ReadLines(m_filePath);
    KeyRange range;
    // Giving up on an unreadable file matters here: going on would replace it with almost nothing.
    if (!lines || !FindKey(*lines, WideToUtf8(key), range)) return false;

    const std::string line = nameUtf8 + "=" + valueUtf8;
    bool replaced = false;
    for (std::size_t i = range.header + 1; i < range.end && !replaced; ++i) {
        std::string_view ignored;
        if (MatchValue((*lines)[i], nameUtf8, ignored)) {
            (*lines)[i] = line;
            replaced = true;
        }
    }
    if (!replaced) {
        // Steps back over blank lines at the section's end so that they still separate it from the
        // next. With the header at 0, entries at 1 and 2, a blank at 3 and the next header at 4,
        // the new line goes in at 3.
        std::size_t insertAt = range.end;
        while (insertAt > range.header + 1 && Trim((*lines)[insertAt - 1]).empty()) --insertAt;
        lines->insert(lines->begin() + static_cast<std::ptrdiff_t>(insertAt), line);
    }

    // Every line ends in a plain "\n" afterwards, so a write also removes carriage returns at line
    // ends and the byte order mark.
    std::string text;
    for (const auto& each : *lines) text += each + "\n";
    // The replacement is a new file, so the old one's mode has to be handed over; 0644 serves when
    // it cannot be read.
    const auto mode = FileMode(m_filePath).value_or(0644);
    return ReplaceFileAtomically(
        m_filePath, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        mode);
}

}  // namespace ledgerhub::platform
