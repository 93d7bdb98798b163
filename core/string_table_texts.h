#pragma once

#include <span>
#include <string_view>

#include "core/string_tables.h"

// The texts behind core/string_tables.h. Constant data only; used by
// string_tables.cpp and its tests.
namespace ZELK::Core {

struct StringTableEntry {
    int id;
    std::string_view text;
};

// Ids 50 and 58: the same text in every table.
std::span<const StringTableEntry> commonStringTableEntries();

// The 51 translated entries of one table, ascending by id.
std::span<const StringTableEntry> stringTableEntries(StringTableLanguage table);

}  // namespace ZELK::Core
