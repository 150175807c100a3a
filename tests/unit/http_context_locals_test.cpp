// The context's one slot for the application's request locals.
#include <gtest/gtest.h>

#include <string>

#include "http/context.hpp"
#include "http/router.hpp"

namespace qel::http {
namespace {

struct AppLocals {
  int hits = 0;
  std::string name;
};
struct OtherLocals {
  int value = 7;
};

TEST(HttpContextLocals, MadeEmptyOnFirstUseAndKeptForTheRequest) {
  Router router;
  Context c(Request{}, router);
  const Context& view = c;
  EXPECT_EQ(view.findLocals<AppLocals>(), nullptr);
  c.locals<AppLocals>().hits += 1;
  c.locals<AppLocals>().name = "kept";
  ASSERT_NE(view.findLocals<AppLocals>(), nullptr);
  EXPECT_EQ(view.findLocals<AppLocals>()->hits, 1);
  EXPECT_EQ(view.findLocals<AppLocals>()->name, "kept");
  // Another type is never read as this one: the slot holds one object of one type.
  EXPECT_EQ(view.findLocals<OtherLocals>(), nullptr);
  EXPECT_EQ(c.locals<OtherLocals>().value, 7);
  EXPECT_EQ(view.findLocals<AppLocals>(), nullptr);
}

}  // namespace
}  // namespace qel::http
