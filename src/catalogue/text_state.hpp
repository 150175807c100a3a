// The state of a product's text in a target language, seen from a source language: missing (a
// source row and no target row), draft (a machine translation waits for review), stale (the
// source as stored now differs from what the target was last saved from) or current.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"

namespace qel::catalogue {

enum class TextState { kMissing, kStale, kDraft, kCurrent };

std::string_view StateName(TextState s);
std::optional<TextState> StateFromName(std::string_view name);

// The rows of one source and target language of a shop, with the state of each as `st`:
// "SELECT ... FROM <TargetRowsFromSql> AND ...", with TargetRowsParams first (it ends in the
// WHERE condition on the source rows). Aliases: s
// (source row), t (target row, NULL when missing), b (the target's basis for the source, NULL
// when none), dr (a waiting draft, NULL when none).
std::string TargetRowsFromSql();
std::vector<db::Param> TargetRowsParams(std::uint64_t shopID, std::uint64_t sourceLangID,
                                        std::uint64_t targetLangID);
// The state expression over those aliases.
std::string StateSql();

}  // namespace qel::catalogue
