#include "ordering/natural_sort.h"
