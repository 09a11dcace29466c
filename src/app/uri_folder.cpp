#include "app/uri_folder.h"
