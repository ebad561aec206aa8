// SPDX-License-Identifier: GPL-3.0-or-later
#include "VersionInfo.h"

#include "VersionInfoData.h"

// Fills VersionValues from a key and value table; entry i there belongs to entry i of VersionKeys,
// so the order of the keys fixes that of the values.
const std::array<const char *, VersionKeyCount> VersionKeys = {
    "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyRight",
    "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};

// Until ReadVersionInfo runs, readers find "Unknown" rather than empty strings.
std::array<QString, VersionKeyCount> VersionValues = [] {
    std::array<QString, VersionKeyCount> values;
    values.fill(QStringLiteral("Unknown"));
    return values;
}();

const TVersionTable &BuiltInVersionTable() {
    static const TVersionTable table = [] {
        TVersionTable t;
        const struct {
            const char *Key;
            const char *Value;
        } entries[] = {KORVANE_VERSION_TABLE};
        for (const auto &e : entries)
            t[QString::fromLatin1(e.Key)] = QString::fromUtf8(e.Value);
        return t;
    }();
    return table;
}

void ReadVersionInfo() {
    ReadVersionInfo(&BuiltInVersionTable());
}

void ReadVersionInfo(const TVersionTable *table) {
    for (int i = 0; i < VersionKeyCount; ++i) {
        // Resetting first keeps a value of an earlier call from surviving a null table or a
        // missing key.
        VersionValues[i] = QStringLiteral("Unknown");
        if (!table)
            continue;
        const auto found = table->find(QString::fromLatin1(VersionKeys[i]));
        // An empty value counts as missing and leaves "Unknown".
        if (found != table->end() && !found->second.isEmpty())
            VersionValues[i] = found->second;
    }
}
