#include "loading/file_facts.h"
