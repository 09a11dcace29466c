#include "support/window_test.h"

TEST(WindowDefaults, TitleAndEmptyStore) {
  RenamerWindow window;
  RenamerWindowTestAccess w(window);
  EXPECT_EQ(window.get_title(), "Quenbrell 0.2");
  EXPECT_EQ(w.list_store()->children().size(), 0u);
  EXPECT_EQ(w.preview_pass_count(), 0u);
}
