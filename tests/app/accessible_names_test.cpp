/*
 * Runs field_name over a table of label texts: outer spaces and one closing colon are dropped,
 * while inner spaces and colons stay.
 */
#include "app/accessible_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldName, LabelTextWithoutPaddingAndColon) {
  // "Trailing :: " loses its outer space, then a single colon, leaving "Trailing :".
  const std::pair<const char*, const char*> cases[] = {
      {" Pattern: ", "Pattern"},
      {" Start at: ", "Start at"},
      {" Find Text: ", "Find Text"},
      {" Replace With: ", "Replace With"},
      {"  Sort By: ", "Sort By"},
      {"Name", "Name"},
      {" Ratio 3:2 ", "Ratio 3:2"},
      {" : ", ""},
      {"", ""},
      {"Trailing :: ", "Trailing :"},
  };
  for (const auto& [label, name] : cases) {
    SCOPED_TRACE(std::string("'") + label + "'");
    EXPECT_EQ(field_name(label), name);
  }
}

}  // namespace
