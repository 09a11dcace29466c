/*
 * Maps combo rows to enum values and back in paired switches, which must change together so that
 * each value's row leads back to that value.
 */
#include "app/combo_rows.h"

Zoom zoom_for_row(int row) {
  switch (row) {
    case 0:
      return Zoom::small;
    case 2:
      return Zoom::large;
    // Row -1 becomes medium, for which row_for gives 1, so an unset combo does not survive the
    // round trip.
    default:
      return Zoom::medium;
  }
}

int row_for(Zoom zoom) {
  switch (zoom) {
    case Zoom::small:
      return 0;
    case Zoom::medium:
      return 1;
    case Zoom::large:
      return 2;
  }
  return 1;
}

SortMode sort_mode_for_row(int row) {
  switch (row) {
    case 0:
      return SortMode::by_name;
    case 1:
      return SortMode::oldest_first;
    case 3:
      return SortMode::manual;
    default:
      return SortMode::newest_first;
  }
}

int row_for(SortMode mode) {
  switch (mode) {
    case SortMode::by_name:
      return 0;
    case SortMode::oldest_first:
      return 1;
    case SortMode::newest_first:
      return 2;
    case SortMode::manual:
      return 3;
  }
  // Reached only by a value no case names; it gives the by-name row, whereas an unknown row gives
  // newest first.
  return 0;
}

NamingMode naming_mode_for_row(int row) {
  switch (row) {
    case 0:
      return NamingMode::numbering;
    case 1:
      return NamingMode::find_replace;
    default:
      return NamingMode::none;
  }
}

int row_for(NamingMode mode) {
  switch (mode) {
    case NamingMode::numbering:
      return 0;
    case NamingMode::find_replace:
      return 1;
    case NamingMode::none:
      return -1;
  }
  return -1;
}
