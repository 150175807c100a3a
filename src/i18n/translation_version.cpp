/*
 * Reads and advances the shared translation version with one SQL statement per call. Read drives
 * ReadAsync to its end in the calling thread, so both paths treat a missing row and errors alike.
 */
#include "i18n/translation_version.hpp"

#include <string_view>

namespace qel::i18n {
namespace {

constexpr std::string_view kRead = "SELECT version FROM qel_translation_version WHERE id = 1";

// The first bump inserts 1, the next makes it 2, all inside one statement, so concurrent bumps
// from several instances are not lost.
constexpr std::string_view kBump =
    "INSERT INTO qel_translation_version (id, version) VALUES (1, 1) "
    "ON DUPLICATE KEY UPDATE version = version + 1";

}  // namespace

Result<std::uint64_t> TranslationVersion::Read() { return RunSync(ReadAsync()); }

Task<Result<std::uint64_t>> TranslationVersion::ReadAsync() {
  auto row = co_await db_.queryOneAsync(kRead);
  if (!row) {
    if (row.error().is(db::ErrRecordNotFound)) co_return std::uint64_t{0};
    co_return Fail(row.error());
  }
  co_return row->u64(0);
}

Task<Result<void>> TranslationVersion::BumpAsync() {
  auto done = co_await db_.execAsync(kBump);
  if (!done) co_return Fail(wrap("failed to record a translation reload", done.error()));
  co_return Result<void>{};
}

}  // namespace qel::i18n
