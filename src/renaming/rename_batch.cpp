#include "renaming/rename_batch.h"
