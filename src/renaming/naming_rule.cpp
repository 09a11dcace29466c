#include "renaming/naming_rule.h"
