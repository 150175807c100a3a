// The request-language middleware and the three language endpoints.
#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bind.hpp"
#include "api/request_locals.hpp"
#include "api/response.hpp"
#include "api/routes.hpp"
#include "api/translate.hpp"
#include "i18n/lang_params.hpp"

namespace qel::api {

namespace {

// The ids that the query and then the cookie name, in that order; malformed ones are left out.
std::vector<std::uint64_t> namedIds(const http::Context& c) {
  // The order matters to resolveLanguage, which stops at the first id that works. A query of 2
  // with a cookie of 3 gives {2, 3}, so the cookie is still tried when language 2 is gone; a
  // malformed query with a cookie of 3 gives just {3}.
  std::vector<std::uint64_t> ids;
  for (const std::optional<std::string>& raw : {c.query("lang_id"), c.cookie("lang_id")}) {
    if (!raw) continue;
    if (std::optional<std::uint64_t> id = i18n::parseLangID(*raw)) ids.push_back(*id);
  }
  return ids;
}

// The id of the first source that names a non-deleted language: query, cookie, header,
// then the default. Every failure is silent and moves on.
Task<std::optional<std::uint64_t>> resolveLanguage(const http::Context& c,
                                                   i18n::LangService& langs) {
  for (std::uint64_t id : namedIds(c)) {
    // Looked up one at a time, so the cookie's id costs a lookup only when the query's id fails.
    // An error of the lookup itself counts the same as an unknown id.
    Result<std::uint64_t> found = co_await langs.GetLanguageIDByIdAsync(id);
    if (found) co_return id;
  }
  if (std::string_view header = c.header("Accept-Language"); !header.empty()) {
    std::string code = i18n::parseAcceptLanguage(header);
    if (!code.empty()) {
      Result<std::uint64_t> found = co_await langs.GetLanguageIDByISOCodeAsync(std::move(code));
      if (found) co_return *found;
    }
  }
  // Reached when no source gave a usable language; nullopt comes back only if this lookup fails as
  // well.
  Result<std::uint64_t> fallback = co_await langs.GetDefaultLanguageIDAsync();
  if (fallback) co_return *fallback;
  co_return std::nullopt;
}

// A component_list value: names separated by commas, empty ones skipped; nullopt when it
// names more than a dictionary request needs (the selection is built per request).
constexpr std::size_t kMaxListedComponents = 32;

std::optional<std::vector<std::string>> componentList(std::string_view raw) {
  std::vector<std::string> names;
  while (!raw.empty()) {
    std::size_t comma = raw.find(',');
    std::string_view name = raw.substr(0, comma);
    raw = comma == std::string_view::npos ? std::string_view{} : raw.substr(comma + 1);
    if (name.empty()) continue;
    if (names.size() == kMaxListedComponents) return std::nullopt;
    names.emplace_back(name);
  }
  return names;
}

class LangHandler {
 public:
  explicit LangHandler(i18n::LangService& service) : service_(service) {}

  Task<Result<void>> GetLanguages(http::Context& c) const {
    Result<std::vector<model::Language>> langs = co_await service_.GetActiveAsync();
    if (!langs) co_return Send(c, Make(c, 400, std::nullopt, std::nullopt, T_(c, kMessageNok)));
    // One arena for the whole answer: a few blocks instead of an allocation per member.
    auto arena = boost::json::make_shared_resource<boost::json::monotonic_resource>();
    boost::json::array items(arena);
    items.reserve(langs->size());
    for (const model::Language& l : *langs) items.push_back(model::ToJson(l, arena));
    auto count = static_cast<std::int64_t>(langs->size());
    co_return Send(c, Make(c, 200, GetNil<boost::json::value>(std::move(items)), GetNil(count),
                           T_(c, kMessageOk)));
  }

  // Served from the store in memory: nothing to wait for.
  Task<Result<void>> GetTranslations(http::Context& c) const {
    Result<std::shared_ptr<const std::string>> tree = selectedTranslations(c);
    if (!tree) {
      co_return Send(c,
                     Make(c, 400, std::nullopt, std::nullopt, T_(c, i18n::kTranslationsNotLoaded)));
    }
    Response r = Make(c, 200, std::nullopt, std::nullopt, T_(c, i18n::kTranslationsLoaded));
    r.itemsJson = std::move(*tree);
    co_return Send(c, r);
  }

  Task<Result<void>> ReloadTranslations(http::Context& c) const {
    Result<void> reloaded = co_await service_.ReloadTranslationsAsync();
    if (!reloaded) {
      co_return Send(c, Make(c, 500, std::nullopt, std::nullopt, T_(c, i18n::kLangsNotLoaded)));
    }
    boost::json::object items;
    items["status"] = "success";
    co_return Send(c, Make(c, 200, GetNil<boost::json::value>(std::move(items)), std::nullopt,
                           T_(c, i18n::kLangsLoaded)));
  }

 private:
  // The tree the query selects: component_list (with a scope) names several components at
  // once; otherwise lang_id, scope and one component as they always have.
  Result<std::shared_ptr<const std::string>> selectedTranslations(const http::Context& c) const {
    std::uint64_t langID = i18n::parseLenientLangID(c.query("lang_id").value_or("0"));
    std::string scope = c.query("scope").value_or("");
    if (std::optional<std::string> listed = c.query("component_list"); listed && !scope.empty()) {
      std::optional<std::vector<std::string>> names = componentList(*listed);
      if (!names) return Fail(Error("too many components listed"));
      return service_.GetComponentListJson(langID, scope, *names);
    }
    std::vector<std::string> components;
    // The whole value is one component name; a comma is no separator.
    if (std::string comp = c.query("components").value_or(""); !comp.empty()) {
      components.push_back(std::move(comp));
    }
    return service_.GetTranslationsJson(langID, scope, components);
  }

  i18n::LangService& service_;
};

std::shared_ptr<const LangHandler> NewLangHandler(i18n::LangService& service) {
  return std::make_shared<const LangHandler>(service);
}

}  // namespace

// The returned lambda is a coroutine whose captures stay in the closure and not in the coroutine's
// frame, so the stored handler must outlive every request still running through it. It captures
// the service and not `s`, which need not live beyond this call.
http::Handler LanguageMiddleware(const Services& s) {
  i18n::LangService& langs = s.langs;
  return [&langs](http::Context& c) -> Task<Result<void>> {
    std::optional<std::uint64_t> id = co_await resolveLanguage(c, langs);
    // Must happen before c.next(), since the handlers after it read the value. With no language
    // found langID stays empty and the request goes on all the same.
    if (id) Locals(c).langID = *id;
    co_return co_await c.next();
  };
}

void InitLanguage(http::Group& api, const Services& s) {
  auto h = NewLangHandler(s.langs);
  api.get("/langs", Bind(h, &LangHandler::GetLanguages));
  api.get("/translations", Bind(h, &LangHandler::GetTranslations));
  api.get("/translations/reload", Bind(h, &LangHandler::ReloadTranslations));
}

}  // namespace qel::api
