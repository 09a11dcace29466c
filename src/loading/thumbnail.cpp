#include "loading/thumbnail.h"
